// The page's only way to the core. The desktop shell gives the page a script-message channel
// (window.webkit.messageHandlers.invoke); a call posts {id, cmd, args} as JSON text and the core
// answers by calling __velmora.resolve(id, ok, payload). A large text answer comes in pieces: each
// __velmora.part(id, text) but the last, whose resolve carries the rest; part answers the time the
// page spent on the piece. Events arrive through __velmora.emit(name, payload).
// __velmora.waiting() lists the calls still unanswered, for a test that has to say what the page
// was waiting on. Without the channel the page is the browser preview.
// The page's small first script (boot.ts) makes the bridge and asks for the state while the main
// script is still loading; the main script then uses that same bridge.

export type EventHandler = (payload: unknown) => void;

interface Channel {
  postMessage(text: string): void;
}

interface Scope {
  webkit?: { messageHandlers?: { invoke?: Channel } };
  __velmora?: unknown;
}

// File-drop events of the window, pushed by the shell under this name: {type: "enter" | "over" |
// "drop" | "leave", paths: [...], position: {x, y}} with the position in physical pixels.
export const DRAG_DROP_EVENT = 'velmora:drag-drop';

export interface Bridge {
  isDesktop(): boolean;
  invokeCommand<T = unknown>(name: string, args?: Record<string, unknown>): Promise<T>;
  // As invokeCommand, and `onPiece` sees each piece of a text answer as it arrives (the whole
  // text, when it comes in one).
  invokeCommandInPieces(name: string, args: Record<string, unknown>, onPiece: (text: string) => void): Promise<string>;
  listenEvent(name: string, handler: EventHandler): Promise<() => void>;
  // One call per command for the whole page: every script that asks gets the first call's answer.
  invokeOnce<T = unknown>(name: string): Promise<T>;
  // Delivers the events held so far, in order, and every later one at once.
  releaseEvents(): void;
}

export interface BridgeOptions {
  // Events are held until releaseEvents: the page subscribes while its main script runs, and an
  // event that arrives before that must not be lost.
  holdEvents?: boolean;
}

export function createBridge(scope: Scope, options: BridgeOptions = {}): Bridge {
  let nextId = 1;
  interface Call {
    cmd: string;
    sent: number;
    resolve(value: unknown): void;
    reject(reason: unknown): void;
    parts?: string[];
    onPiece?: (text: string) => void;
  }
  const pending = new Map<number, Call>();
  const tellPiece = (call: Call, text: string) => {
    try {
      call.onPiece?.(text);
    } catch (error) {
      console.error(error);
    }
  };
  const listeners = new Map<string, Set<EventHandler>>();
  const once = new Map<string, Promise<unknown>>();
  let held: [string, unknown][] | null = options.holdEvents ? [] : null;
  const channel = () => scope.webkit?.messageHandlers?.invoke;
  const deliver = (name: string, payload: unknown) => {
    for (const handler of [...(listeners.get(name) ?? [])]) {
      try {
        handler(payload);
      } catch (error) {
        console.error(error);
      }
    }
  };

  Object.defineProperty(scope, '__velmora', {
    configurable: false,
    writable: false,
    value: Object.freeze({
      resolve(id: number, ok: boolean, payload: unknown) {
        const call = pending.get(id);
        if (!call) return;
        pending.delete(id);
        if (ok && typeof payload === 'string') tellPiece(call, payload);
        // Joined with + rather than join(''): the engine links the pieces instead of copying tens
        // of megabytes into one new string in this task.
        const text = call.parts && typeof payload === 'string' ? call.parts.reduce((a, b) => a + b, '') + payload : payload;
        if (ok) call.resolve(text);
        else call.reject(payload);
      },
      // Answers the milliseconds the page spent on the piece: the shell sends larger pieces while
      // the page takes them quickly.
      part(id: number, text: unknown): number {
        const start = performance.now();
        const call = pending.get(id);
        if (call && typeof text === 'string') {
          (call.parts ??= []).push(text);
          tellPiece(call, text);
        }
        return performance.now() - start;
      },
      emit(name: string, payload: unknown) {
        if (held) held.push([name, payload]);
        else deliver(name, payload);
      },
      // The unanswered calls, oldest first: each command's name and how long it has waited.
      waiting(): { cmd: string; ms: number }[] {
        const now = performance.now();
        return [...pending.values()].map((call) => ({ cmd: call.cmd, ms: Math.round(now - call.sent) }));
      },
    }),
  });

  const invoke = <T>(name: string, args: Record<string, unknown>, onPiece?: (text: string) => void): Promise<T> =>
    new Promise<T>((resolve, reject) => {
      const target = channel();
      if (!target) {
        reject('Available in the desktop launcher.');
        return;
      }
      const id = nextId++;
      pending.set(id, { cmd: name, sent: performance.now(), resolve: resolve as (value: unknown) => void, reject, onPiece });
      try {
        target.postMessage(JSON.stringify({ id, cmd: name, args }));
      } catch (error) {
        pending.delete(id);
        reject(String(error));
      }
    });

  const bridge: Bridge = {
    isDesktop: () => channel() !== undefined,
    invokeCommand: <T>(name: string, args: Record<string, unknown> = {}) => invoke<T>(name, args),
    invokeCommandInPieces: (name, args, onPiece) => invoke<string>(name, args, onPiece),
    listenEvent(name: string, handler: EventHandler): Promise<() => void> {
      if (!channel()) return Promise.reject('Events are available in the desktop launcher.');
      let set = listeners.get(name);
      if (!set) listeners.set(name, (set = new Set()));
      set.add(handler);
      return Promise.resolve(() => {
        set.delete(handler);
      });
    },
    invokeOnce<T>(name: string): Promise<T> {
      let call = once.get(name);
      if (!call) once.set(name, (call = bridge.invokeCommand(name)));
      return call as Promise<T>;
    },
    releaseEvents() {
      const events = held ?? [];
      held = null;
      for (const [name, payload] of events) deliver(name, payload);
    },
  };
  return bridge;
}

// The page's bridge: the one its first script made, else a new one.
export function pageBridge(scope: Scope & { __velmoraBridge?: Bridge }): Bridge {
  if (scope.__velmoraBridge) return scope.__velmoraBridge;
  const made = createBridge(scope, { holdEvents: true });
  Object.defineProperty(scope, '__velmoraBridge', { configurable: false, writable: false, value: made });
  return made;
}

const bridge = pageBridge(globalThis as unknown as Scope);
export const isDesktop = bridge.isDesktop;
export const invokeCommand = bridge.invokeCommand;
export const invokeCommandInPieces = bridge.invokeCommandInPieces;
export const listenEvent = bridge.listenEvent;
export const invokeOnce = bridge.invokeOnce;
export const releaseEvents = bridge.releaseEvents;

// The text of a failed call, shown unchanged.
export function errorText(error: unknown): string {
  return String(error);
}
