// Opens the import and export dialogs for the window: the shell's state takes an import's
// settings, and notices go to the window's notice stack.
import { showNotice } from '../controls/notices';
import { shellContext } from './context';
import { exportDialog } from './export-dialog';
import { importDialog } from './import-dialog';

export function openImport(path?: string): void {
  const { model } = shellContext;
  importDialog({
    versions: model.appState.versions,
    notice: (text) => showNotice(text),
    path,
    done: (settings) => {
      model.appState.settings = settings;
      shellContext.renderShell();
    },
  });
}

export function openExport(instanceId: string): void {
  exportDialog(instanceId, (text) => showNotice(text));
}
