// A remote picture enters the page only after it decoded at a sane size: a small file can declare
// an enormous canvas, so its natural size is checked on a detached image first.
import { pictureSizeAccepted } from './remote-pictures';

const checked = new Map<string, Promise<boolean>>();

export function pictureFits(url: string): Promise<boolean> {
  if (url.startsWith('/assets/')) return Promise.resolve(true);
  let answer = checked.get(url);
  if (!answer) {
    const probe = new Image();
    answer = new Promise<boolean>((resolve) => {
      probe.onload = () => resolve(pictureSizeAccepted(probe.naturalWidth, probe.naturalHeight));
      probe.onerror = () => resolve(false);
      probe.src = url;
    });
    checked.set(url, answer);
  }
  return answer;
}

// Fills every `img[data-remote]` below `root` once its picture passed the check; a refused
// picture leaves the fallback (monogram, cover word or nothing) in place.
export function fillRemotePictures(root: ParentNode): void {
  for (const img of root.querySelectorAll<HTMLImageElement>('img[data-remote]')) {
    const url = img.dataset.remote!;
    img.removeAttribute('data-remote');
    void pictureFits(url).then((ok) => {
      if (!ok || !img.isConnected) return;
      img.src = url;
      img.hidden = false;
      img.closest('.has-fallback')?.classList.add('picture-shown');
    });
  }
}
