// The menus' full-screen videos: a fixed table names each video, its file
// pattern below data\locale\ (language, encoding letter, "kyp") and the key
// that chooses its language. "video_play" (keys "video", a table name in any
// case, and "from", the page to return to) finds the first file of the
// video's language and the configured encoding ("VIDEO_ENCODE", "p" when
// unset), then English, then the other encoding, hides the cursor and the
// menus, plays it and loads the root movie again; the maker's logo is
// followed by the intro, once. "data_available_videos" lists the trailers
// whose file is there in the configured encoding.
#pragma once

namespace GUI {
class UrlParams;
}

// What plays a video file (the menu host's player; tests put their own).
using FeVideoPlayer = void (*)(const char* path, bool skippable);
void FEVIDEOS_setPlayer(FeVideoPlayer player);  // null restores the host's

// video_play; chain: the logo may bring on the intro.
void FEVIDEOS_play(const GUI::UrlParams& params, bool chain);
// The "from" of the last video_play.
const char* FEVIDEOS_returnPage();
