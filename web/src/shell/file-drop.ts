// Files dropped on the window: one modpack onto the instances page or the import dialog.
import { DRAG_DROP_EVENT, isDesktop, listenEvent } from '../bridge';
import { judgeDrop } from './drop-rules';

interface DropEvent {
  type: 'enter' | 'over' | 'drop' | 'leave';
  paths?: string[];
  position?: { x: number; y: number };
}

export function setUpFileDrop(open: (path: string) => void, notify: (text: string) => void): void {
  if (!isDesktop()) return;
  listenEvent(DRAG_DROP_EVENT, (payload) => {
    const event = payload as DropEvent;
    const target = document.querySelector<HTMLElement>('.import-dialog') ?? document.querySelector<HTMLElement>('.versions-layout');
    if (!target) return;
    if (event.type === 'leave') {
      target.classList.remove('drag-over');
      return;
    }
    const ratio = devicePixelRatio || 1;
    const x = (event.position?.x ?? -1) / ratio;
    const y = (event.position?.y ?? -1) / ratio;
    const box = target.getBoundingClientRect();
    const dialogOpen = document.querySelector('[role="dialog"]') !== null;
    const inside = x >= box.left && x <= box.right && y >= box.top && y <= box.bottom &&
      (target.matches('.import-dialog') || !dialogOpen);
    target.classList.toggle('drag-over', inside && event.type !== 'drop');
    if (event.type !== 'drop' || !inside) return;
    const verdict = judgeDrop(event.paths ?? []);
    if ('open' in verdict) open(verdict.open);
    else notify(verdict.notify);
  }).catch((reason) => console.warn('File drop unavailable', reason));
}
