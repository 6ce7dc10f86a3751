// The core's state, asked for as soon as the script starts: the answer travels while the rest of
// the program is still being set up, and start-up takes it (main.ts imports this module first, so
// it runs before every module but the bridge). No answer or event is handled before the whole
// script has run, so the page still subscribes to its events before it sees the state.
import { invokeCommand, isDesktop } from '../bridge';
import type { LauncherState } from './types';

export const initialState: Promise<LauncherState> | undefined = isDesktop()
  ? invokeCommand<LauncherState>('get_state')
  : undefined;
