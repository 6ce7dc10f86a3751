// The rank badge on the sidebar logo: the signed-in player's rank from the locker state, looked
// up every 30 s while the document is visible; failures keep the last badge.
import { invokeCommand, isDesktop } from '../bridge';
import { applyNameEffects } from './name-effects';
import { accountKey, rankBadge } from './rewards';

const RANK_CHECK_MS = 30_000;
const ranks = new Map<string, { rank: string; look: unknown; checked: number }>();
const outstanding = new Set<string>();
let currentKey = '';
let timer: ReturnType<typeof setInterval> | null = null;

// The badge, and the rank's name effects on the home page (drawn at time 0 until the player
// preview's clock moves them).
function show(rank: string, look: unknown): void {
  if (currentKey) applyNameEffects(rank, look);
  const img = document.querySelector<HTMLImageElement>('.sidebar-logo img');
  if (!img) return;
  const badge = rankBadge(rank);
  if (img.getAttribute('src') !== badge.src) img.src = badge.src;
  img.alt = badge.alt;
}

function lookUp(key: string): void {
  if (document.hidden || outstanding.has(key)) return;
  outstanding.add(key);
  invokeCommand<{ me?: { uuid?: string; rank?: string; look?: unknown } }>('locker_state').then(
    (state) => {
      if (accountKey(state?.me?.uuid) !== key) return;
      const rank = String(state?.me?.rank ?? 'normal');
      const look = state?.me?.look ?? null;
      ranks.set(key, { rank, look, checked: Date.now() });
      if (key === currentKey) show(rank, look);
    },
    () => {},
  ).finally(() => outstanding.delete(key));
}

export function watchRank(uuid: string | null): void {
  const key = accountKey(uuid);
  if (key !== currentKey) {
    if (timer) clearInterval(timer);
    timer = null;
    currentKey = key;
  }
  const cached = ranks.get(key);
  show(cached?.rank ?? 'normal', cached?.look ?? null);
  if (!key || !isDesktop()) return;
  if (!cached || Date.now() - cached.checked >= RANK_CHECK_MS) lookUp(key);
  if (!timer) timer = setInterval(() => lookUp(currentKey), RANK_CHECK_MS);
}
