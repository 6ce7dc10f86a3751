// The core's state, asked for as early as the page can: the page's first script (boot.ts) asks
// while the main script is still loading, and the main script takes that same answer (main.ts
// imports this module first, so without the first script it asks before the rest of the program
// is set up). Events are held until the main script has subscribed, so the page still subscribes
// to its events before it sees the state.
import { invokeOnce, isDesktop } from '../bridge';
import type { LauncherState } from './types';

export const initialState: Promise<LauncherState> | undefined = isDesktop()
  ? invokeOnce<LauncherState>('get_state')
  : undefined;
