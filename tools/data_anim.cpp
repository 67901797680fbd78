/*
 * Generates the whole clip library in memory, then writes its match archive, sequence bank and
 * keeper tables below the data folder.
 */
#include "tools/data_anim.h"

#include "tools/clip_library.h"
#include "tools/fileutil.h"

namespace tools {

bool buildAnimationData(const std::string& dataFolder, std::string* error, std::vector<std::string>* written) {
  clips::ClipLibraryFiles files;
  if (!clips::buildClipLibrary(&files, error)) return false;
  const std::string moai = dataFolder + "/cmn/be/moai.viv";
  const std::string animlist = dataFolder + "/cmn/be/animlist.bin";
  const std::string keeper = dataFolder + "/cmn/be/keeper.bin";
  // The first failed write skips the rest; files already written stay on disk.
  if (!writeFile(moai, files.set.moai, error) || !writeFile(animlist, files.set.animlist, error) ||
      !writeFile(keeper, files.keeperTables, error))
    return false;
  // Paths are reported only once all three writes succeed.
  if (written) {
    written->push_back(moai);
    written->push_back(animlist);
    written->push_back(keeper);
  }
  return true;
}

}  // namespace tools
