// A track the core hands over as a data: address of tens of megabytes is played from a blob:
// address instead: the audio element that takes a data: address that size decodes it in one go
// and the window stops painting for seconds. The base64 text is decoded here a slice at a time,
// with a turn for the window between slices.

// Decoded per turn; a multiple of 4, so every slice is whole base64.
export const DECODE_SLICE = 1 << 20;

export type Yield = () => Promise<void>;

const nextTurn: Yield = () => new Promise((resolve) => setTimeout(resolve, 0));

const DATA_AUDIO = /^data:(audio\/[a-z0-9.+-]+);base64,/;

// The bytes of a base64 data: address for audio as a Blob of its type, or null for any other text.
export async function dataAddressBlob(address: string, yieldTurn: Yield = nextTurn): Promise<Blob | null> {
  const head = DATA_AUDIO.exec(address);
  if (!head) return null;
  const parts: Uint8Array<ArrayBuffer>[] = [];
  for (let at = head[0].length; at < address.length; at += DECODE_SLICE) {
    const text = atob(address.slice(at, at + DECODE_SLICE));
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
    parts.push(bytes);
    if (at + DECODE_SLICE < address.length) await yieldTurn();
  }
  return new Blob(parts, { type: head[1] });
}
