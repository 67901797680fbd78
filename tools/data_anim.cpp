#include "tools/data_anim.h"

#include "tools/anim_testset.h"
#include "tools/fileutil.h"

namespace tools {

bool buildAnimationData(const std::string& dataFolder, std::string* error, std::vector<std::string>* written) {
  AnimationSetFiles files;
  if (!buildTestActorAnimationSet(&files, error)) return false;
  const std::string moai = dataFolder + "/cmn/be/moai.viv";
  const std::string animlist = dataFolder + "/cmn/be/animlist.bin";
  if (!writeFile(moai, files.moai, error) || !writeFile(animlist, files.animlist, error)) return false;
  if (written) {
    written->push_back(moai);
    written->push_back(animlist);
  }
  return true;
}

}  // namespace tools
