#pragma once
// The launcher-service commands of the front end: menu music, the news feed, the server
// directory and the launcher's updates. Each body reads its arguments and takes the "store" or
// "updater" state where it needs one.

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

// {} -> the UpdateState now.
CommandAnswer get_update_state_command(Invocation& inv);
// {} -> the UpdateState after a check of the selected channel.
CommandAnswer check_updates_command(Invocation& inv);
// {} -> the UpdateState once every file of the offered update is staged and verified.
CommandAnswer download_update_command(Invocation& inv);

// {} -> null once the installer runs and the launcher is about to exit.
CommandAnswer install_update_command(Invocation& inv);

}  // namespace velmora
