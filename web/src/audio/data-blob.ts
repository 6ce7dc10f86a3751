// A catalogue track reaches the page as a data: address of up to 22 MB. Given to the audio element
// as it is, WebKit's media player decodes that text in one go on the page's thread and the window
// stops painting for seconds. From a blob: address the player reads the bytes in the background,
// so the base64 text is decoded here into a Blob, a slice at a time, and the window gets a turn
// whenever a frame's share of time has been used.

// Decoded per step; a multiple of 4, so every slice is whole base64.
export const DECODE_SLICE = 1 << 18;
// Time spent decoding before the window gets a turn.
export const DECODE_BUDGET_MS = 6;

export interface DecodeSteps {
  decode(text: string): Uint8Array<ArrayBuffer>;
  now(): number;
  nextTurn(): Promise<void>;
}

interface NativeBase64 {
  fromBase64?(text: string): Uint8Array<ArrayBuffer>;
}

function decodeWithAtob(text: string): Uint8Array<ArrayBuffer> {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// The engine's own decoder where it has one: many times faster than a loop over atob's text.
const nativeDecode = (Uint8Array as unknown as NativeBase64).fromBase64;

export const pageSteps: DecodeSteps = {
  decode: nativeDecode ? (text) => nativeDecode.call(Uint8Array, text) : decodeWithAtob,
  now: () => performance.now(),
  nextTurn: () => new Promise((resolve) => setTimeout(resolve, 0)),
};

const DATA_AUDIO = /^data:(audio\/[a-z0-9.+-]+);base64,/;

// The bytes of a base64 data: address for audio as a Blob of its type, or null for any other text.
// Broken base64 rejects.
export async function dataAddressBlob(address: string, steps: DecodeSteps = pageSteps): Promise<Blob | null> {
  const head = DATA_AUDIO.exec(address);
  if (!head) return null;
  // One small Blob per slice: the engine hands each to its blob store as it is made, so the final
  // Blob only refers to them instead of copying megabytes in one step.
  const parts: Blob[] = [];
  let since = steps.now();
  for (let at = head[0].length; at < address.length; at += DECODE_SLICE) {
    if (steps.now() - since >= DECODE_BUDGET_MS) {
      await steps.nextTurn();
      since = steps.now();
    }
    parts.push(new Blob([steps.decode(address.slice(at, at + DECODE_SLICE))]));
  }
  return new Blob(parts, { type: head[1] });
}

// The same Blob made while a large answer arrives in pieces: each piece is decoded as it comes,
// so the bytes are ready as soon as the last piece is in. Any surprise (not a base64 audio
// address, broken base64, text that is not what was pushed) gives null and the caller decodes
// the whole address with dataAddressBlob instead.
export class DataAddressPieces {
  private type: string | null = null;
  private failed = false;
  private carry = '';
  private seen = 0;
  private readonly parts: Blob[] = [];

  constructor(private readonly decode: (text: string) => Uint8Array<ArrayBuffer> = pageSteps.decode) {}

  push(text: string): void {
    if (this.failed) return;
    this.seen += text.length;
    let body = this.carry + text;
    if (this.type === null) {
      const head = DATA_AUDIO.exec(body);
      if (!head) {
        // A head cut short by the piece's end waits for the next piece.
        if (body.length < 64 && !body.includes(',')) this.carry = body;
        else this.failed = true;
        return;
      }
      this.type = head[1]!;
      body = body.slice(head[0].length);
    }
    const whole = body.length - (body.length % 4);
    this.carry = body.slice(whole);
    this.decodeInto(body.slice(0, whole));
  }

  finish(address: string): Blob | null {
    if (this.failed || this.type === null || this.seen !== address.length) return null;
    this.decodeInto(this.carry);
    this.carry = '';
    return this.failed ? null : new Blob(this.parts, { type: this.type });
  }

  private decodeInto(text: string): void {
    if (!text || this.failed) return;
    try {
      this.parts.push(new Blob([this.decode(text)]));
    } catch {
      this.failed = true;
    }
  }
}
