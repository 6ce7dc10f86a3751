// The page's first script, small and run as soon as the page is parsed this far: it makes the
// bridge and asks for the core's state, then loads the main script (named by its own data-main
// attribute, fetched meanwhile through the page's module preload) once that answer has come. The
// answer is then taken at once instead of waiting behind the main script's parsing and start.
import { isDesktop } from './bridge';
import { initialState } from './state/initial-state';

const main = document.currentScript?.dataset.main;
const loadMain = () => {
  if (main) void import(/* the main script */ main);
};
if (isDesktop() && initialState) initialState.then(loadMain, loadMain);
else loadMain();
