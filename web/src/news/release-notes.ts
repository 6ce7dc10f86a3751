// The launcher's own release notes, newest first, shipped with the page.

export interface NoteSection {
  title: string;
  changes: string[];
}

export interface ReleaseNote {
  id: string;
  date: string;
  title: string;
  summary: string;
  sections: NoteSection[];
}

const note = (id: string, date: string, title: string, summary: string, sections: [string, string[]][]): ReleaseNote =>
  ({ id, date, title, summary, sections: sections.map(([t, changes]) => ({ title: t, changes })) });

export const releaseNotes: ReleaseNote[] = [
  note('2026.10.26-custom-cosmetics', '26 October 2026', 'Make it your own', 'Design your own cosmetics and find servers faster.', [
    ['Cosmetics', ['Upload your own cape and wing designs to the Locker.', 'Custom cosmetics show on the Home player straight away.']],
    ['Directory', ['The server directory opens with the most played servers of the day.', 'Search looks through names, addresses and messages of the day.', 'Favourite servers stay on this device.']],
  ]),
  note('2026.10.26-launcher-continuity', '26 October 2026', 'Pick up where you left off', 'The launcher remembers more of what you were doing.', [
    ['Launcher', ['The last page you used opens again after a restart.', 'Scroll positions are kept when you switch pages.', 'The selected instance stays selected across updates.', 'Interrupted downloads resume from where they stopped.', 'The window reopens at its last size.']],
  ]),
  note('2026.10.24-instances-chat-and-motion', '24 October 2026', 'New instances, clearer chat', 'Creating instances is quicker and chat reads better.', [
    ['Launcher', ['New instances can start from any installed version.', 'Instance names are checked while you type.', 'Reduced motion now calms every page change.', 'Animations stop when the window is hidden.', 'The launch bar shows each step of the start.']],
    ['Client', ['Chat lines wrap at word boundaries.', 'Links in chat are underlined.', 'Friend messages use your accent colour.', 'The chat history keeps more lines.']],
  ]),
  note('2026.10.24-layout-and-chat-fixes', '24 October 2026', 'Launcher layout and chat fixes', 'Small fixes for the window layout and chat.', [
    ['Launcher', ['The sidebar no longer overlaps small windows.', 'Long instance names are shortened cleanly.', 'Tooltips stay inside the window.', 'The settings page remembers its section.', 'Notices no longer cover the launch button.', 'Fonts load before the first frame.']],
    ['Client', ['Chat no longer flickers when a message arrives.', 'Timestamps line up with their messages.', 'Emoji keep their size in chat.', 'The chat box keeps its width after resizing.']],
  ]),
  note('2026.10.23-content-and-chat', '23 October 2026', 'Your mods. Your chat.', 'Manage your mods in one place and style your chat.', [
    ['Launcher', ['Installed mods list their versions and sources.', 'Mods can be switched off without removing them.', 'Updates for installed mods are found in one step.', 'Resource packs and shader packs have their own lists.', 'Dropping a file on the window installs it.']],
    ['Client', ['Chat colours follow your theme.', 'Mentions of your name are highlighted.', 'Chat can be scaled on its own.', 'Muted players stay muted across sessions.']],
  ]),
  note('2026.10.22-smoother-and-clearer', '22 October 2026', 'Smoother. Clearer. Yours.', 'Smoother pages and clearer settings.', [
    ['Launcher', ['Page changes slide in smoothly.', 'Settings are grouped by topic.', 'Every setting explains itself in one line.', 'The window starts faster.']],
    ['Client', ['Menus open without a pause.', 'The loading screen shows real progress.', 'Settings menus are easier to read.']],
  ]),
  note('2026.10.21-friends-and-style', '21 October 2026', 'Your friends. Your look.', 'See your friends and dress your player.', [
    ['Your player', ['Your skin is shown on the Home page.', 'Capes can be changed from the Locker.', 'The player turns when you drag it.']],
    ['Invite friends', ['Share your referral code with one click.', 'Friends who join give you Velm+.', 'Invitations are listed in your inbox.']],
    ['Launcher', ['The friends panel shows who is online.', 'Friend requests can be accepted from the panel.', 'The inbox collects launcher messages.', 'Themes change the whole window.', 'The accent colour follows your theme.', 'Sounds can be switched off.', 'The sidebar can be collapsed.']],
    ['Client', ['Friends appear with a badge in the tab list.', 'Joining a friend takes one click.', 'Cosmetics show in game.', 'Your rank badge shows next to your name.']],
  ]),
  note('2026.10.14-sky-host', '14 October 2026', 'A living sky and simpler hosting', 'The Home sky follows the time of day.', [
    ['Launcher and Client', ['The Home sky follows your clock.', 'Clouds and birds drift across the sky.', 'The sky moves a little with the pointer.']],
    ['Client', ['Hosting a world for friends takes fewer steps.', 'Hosted worlds show who is connected.', 'Invitations to a hosted world arrive in chat.', 'Hosted worlds stop when the host leaves.', 'Connection problems are explained in plain words.']],
  ]),
  note('2026.10.13-polish', '13 October 2026', 'A cleaner sky and smaller menus', 'A tidier sky and more compact menus.', [
    ['Launcher', ['Stars are drawn crisper at night.', 'The sky repaints less often to save power.']],
    ['Client', ['Menus take less room.', 'Buttons are easier to hit.', 'Lists scroll more smoothly.', 'Tooltips appear faster.', 'The pause menu is shorter.', 'Option pages remember their scroll.', 'Sliders show their value.', 'Keyboard focus is easier to see.']],
  ]),
  note('2026.10.13-social', '13 October 2026', 'Your sky. Your soundtrack. Your friends.', 'Choose your sky and your music.', [
    ['Launcher', ['Choose day, night, a running cycle or your own clock for the sky.', 'Seven menu tracks play on the Home page.', 'Skip, pause or go back from the music bar.', 'Friends float past in balloons now and then.', 'Music pauses when the window is hidden.']],
    ['Client', ['Friends online show in the pause menu.', 'Party invitations can be answered in game.', 'Friends can be joined from the pause menu.', 'Your status is shared with friends.', 'Away status is set when you idle.', 'Friend names keep their colours.', 'Notifications can be muted.']],
  ]),
  note('2026.10.11-startup', '11 October 2026', 'A clearer start', 'Starting the game explains what it is doing.', [
    ['Launcher', ['Each step of a launch is named.', 'A failed start says what went wrong.', 'Java is found or fetched for you.', 'The first start shows a short welcome.']],
    ['Client', ['The game window opens at the size you chose.']],
  ]),
  note('2026.10.11-gameplay', '11 October 2026', 'More ways to play', 'More versions and more ways to set up the game.', [
    ['Launcher', ['Snapshots can be shown in the version list.', 'Memory can be set per instance.', 'Extra game arguments can be set per instance.', 'Instances can be copied.']],
    ['Client', ['Zoom is available in every version.', 'Full-bright can be toggled.', 'The coordinates overlay can be moved.', 'The FPS display is smaller.', 'Screenshots are saved with a notice.']],
  ]),
  note('2026.10.11-interface', '11 October 2026', 'A consistent interface', 'Every page now shares one look.', [
    ['Launcher', ['Buttons, lists and menus share one style.', 'Pixel icons mark every action.', 'Pages share one heading style.', 'Dialogs close with Escape.']],
  ]),
  note('2026.10.09-polish', '9 October 2026', 'A smoother home', 'The Home page feels calmer.', [
    ['Launcher and client', ['The Home background cycles through six scenes.', 'Scenes fade into each other.', 'The background follows the pointer a little.', 'The launch button is larger.', 'The player name is easier to read.']],
  ]),
];
