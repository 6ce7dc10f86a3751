// Gives an audio element an address it can play. WebKitGTK refuses audio from the velmora://
// scheme ("source not supported") but decodes the same bytes from a data: address, so a built-in
// sound is read once and handed out as a data: address; data: addresses are played as they are.

const known = new Map<string, Promise<string>>();

function dataAddress(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(blob);
  });
}

export function playableAudioUrl(path: string): Promise<string> {
  if (path.startsWith('data:audio/')) return Promise.resolve(path);
  let answer = known.get(path);
  if (!answer) {
    answer = fetch(path)
      .then((response) => {
        if (!response.ok) throw new Error(`No playable sound at ${path}.`);
        return response.blob();
      })
      .then((blob) => dataAddress(new Blob([blob], { type: 'audio/ogg' })));
    // A failed load may be tried again later.
    answer.catch(() => known.delete(path));
    known.set(path, answer);
  }
  return answer;
}
