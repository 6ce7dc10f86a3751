// What the pages may ask of the window: filled in once at start-up, so a page module never
// imports the shell itself.
import type { LauncherModel } from '../state/app-state';

export interface ShellContext {
  model: LauncherModel;
  runAction(action: string, element?: HTMLElement): void;
  renderShell(): void;
  // Draws the page area again without touching the rest of the window.
  renderPageBody(): void;
  navigateTo(page: string, push?: boolean): void;
  updateLaunchBar(): void;
  currentPage(): string;
  applyDocumentSettings(): void;
  playClickSound(): void;
  startLaunch(): void;
}

export const shellContext = {} as ShellContext;

export function setShellContext(context: ShellContext): void {
  Object.assign(shellContext, context);
}
