// The signed-in player's skin, asked for once per account: later callers share the pending
// answer; a failed request is forgotten so the next caller asks again.
import { invokeCommand } from '../bridge';

const playerSkinMemo = new Map<string, Promise<string>>();

// The active account's skin as a picture address (a PNG data URL).
export function fetchPlayerSkin(uuid: string): Promise<string> {
  const known = playerSkinMemo.get(uuid);
  if (known) return known;
  const request = invokeCommand<string>('player_skin');
  playerSkinMemo.set(uuid, request);
  request.catch(() => {
    if (playerSkinMemo.get(uuid) === request) playerSkinMemo.delete(uuid);
  });
  return request;
}

export function forgetPlayerSkinMemo(): void {
  playerSkinMemo.clear();
}
