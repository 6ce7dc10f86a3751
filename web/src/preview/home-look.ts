// The account's look on Home: read every 8 s while Home is shown, shown again only when it changed.
// A new round never starts while the last request is unanswered; failures are ignored.
import { invokeCommand, isDesktop } from '../bridge';
import { applyNameEffects } from '../community/name-effects';
import { showPreviewCape, showPreviewCosmetics } from './player-preview';
import { lookToPreviewItems } from '../cosmetics/cosmetic-rules';
import { PollRound } from '../cosmetics/poll-rules';

const HOME_LOOK_MS = 8000;

let generation = 0;
let timer: ReturnType<typeof setTimeout> | null = null;
let lastKey = '';
const round = new PollRound();

const homeShown = () => document.querySelector('.play-world') !== null;

export function stopHomeLook(): void {
  generation += 1;
  lastKey = '';
  if (timer) clearTimeout(timer);
  timer = null;
}

export function pollHomeLook(uuid: string | null, enabled: boolean): void {
  if (timer) clearTimeout(timer);
  timer = null;
  const mine = ++generation;
  if (!uuid || !enabled || !isDesktop()) {
    lastKey = '';
    showPreviewCape(null).catch(() => {});
    return;
  }
  const current = () => mine === generation && homeShown();
  const again = () => {
    if (current()) timer = setTimeout(() => pollHomeLook(uuid, enabled), HOME_LOOK_MS);
  };
  if (document.hidden || !round.begin()) return again();
  invokeCommand<{ me?: { rank?: unknown; look?: unknown } }>('locker_state').then((state) => {
    round.end(true);
    if (!current()) return;
    const look = state?.me?.look ?? null;
    const key = `${uuid}${JSON.stringify(look)}`;
    if (key === lastKey) return;
    lastKey = key;
    applyNameEffects(typeof state?.me?.rank === 'string' ? state.me.rank : 'normal', look);
    void showPreviewCosmetics(lookToPreviewItems(look));
  }, () => {
    round.end(false);
  }).finally(again);
}
