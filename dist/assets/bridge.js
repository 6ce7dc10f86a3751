// The page's only way to the core: invoke(name, args) answers once, listen(name, handler)
// receives pushed events. The core answers through window.__velmora.resolve and pushes
// events through window.__velmora.emit.
let nextId = 1;
const pending = new Map();
const listeners = new Map();

window.__velmora = Object.freeze({
  resolve(id, ok, payload) {
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    if (ok) call.resolve(payload);
    else call.reject(payload);
  },
  emit(name, payload) {
    for (const handler of listeners.get(name) || []) {
      try {
        handler(payload);
      } catch (error) {
        console.error(error);
      }
    }
  },
});

function channel() {
  return window.webkit?.messageHandlers?.invoke;
}

export function isDesktop() {
  return channel() !== undefined;
}

export function invoke(name, args = {}) {
  return new Promise((resolve, reject) => {
    const target = channel();
    if (!target) {
      reject('Available in the desktop launcher.');
      return;
    }
    const id = nextId++;
    pending.set(id, { resolve, reject });
    target.postMessage(JSON.stringify({ id, cmd: name, args }));
  });
}

export function listen(name, handler) {
  if (!listeners.has(name)) listeners.set(name, []);
  listeners.get(name).push(handler);
  return Promise.resolve(() => {
    const list = listeners.get(name) || [];
    const at = list.indexOf(handler);
    if (at >= 0) list.splice(at, 1);
  });
}
