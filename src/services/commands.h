#pragma once
// The launcher-service commands of the front end: menu music, the news feed and the server
// directory. Each body reads its arguments and takes the "store" state where it needs one.

#include "core/dispatch.h"

namespace velmora {

// {force} -> MusicCatalog.
CommandAnswer music_catalog_command(Invocation& inv);
// {id} -> "data:audio/ogg;base64,...".
CommandAnswer music_track_command(Invocation& inv);
// {kind} -> Feed.
CommandAnswer library_feed_command(Invocation& inv);
// {path} -> the patch-notes body text.
CommandAnswer library_patch_notes_command(Invocation& inv);
// {url} -> null once the article link was handed to the browser.
CommandAnswer library_open_article_command(Invocation& inv);
// {} -> Directory.
CommandAnswer server_directory_command(Invocation& inv);

}  // namespace velmora
