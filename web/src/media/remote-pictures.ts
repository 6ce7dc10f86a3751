// Which outside pictures the page shows: news pictures from the Minecraft launcher-content host,
// server icons and banners from the server-media repository. The core applies the same rules to
// what it hands over; a picture also has to be small enough once decoded.

export const SERVER_MEDIA_BASE = 'https://raw.githubusercontent.com/velmora-launcher/server-media/main/';

// The largest side a remote picture may have; a small PNG can declare a huge canvas.
export const MAX_PICTURE_SIDE = 4096;

const LAUNCHER_CONTENT_HOST = 'launchercontent.mojang.com';

// An https address on the launcher-content host (scheme and host in any case) with no user name,
// password or written port, and no blank or control character anywhere.
function isNewsPictureAddress(url: string): boolean {
  if (/[\x00-\x20\x7f]/.test(url)) return false;
  const match = /^https:\/\/([^/?#]*)/i.exec(url);
  if (!match) return false;
  const authority = match[1]!;
  return !authority.includes('@') && !authority.includes(':') && authority.toLowerCase() === LAUNCHER_CONTENT_HOST;
}

// A news picture: the launcher's own under /assets/, or one on the launcher-content host.
export function newsImageSource(image: unknown): string | null {
  if (typeof image !== 'string') return null;
  if (image.startsWith('/assets/') && !image.includes('..')) return image;
  return isNewsPictureAddress(image) ? image : null;
}

const MEDIA_PATH = /^minecraft_servers\/[A-Za-z0-9_@.\/-]+\.png$/;

export function serverMediaSource(url: unknown): string | null {
  if (typeof url !== 'string' || !url.startsWith(SERVER_MEDIA_BASE)) return null;
  const rest = url.slice(SERVER_MEDIA_BASE.length);
  if (url.includes('..') || rest.includes('//') || !MEDIA_PATH.test(rest)) return null;
  return url;
}

export function pictureSizeAccepted(width: number, height: number): boolean {
  return width > 0 && height > 0 && width <= MAX_PICTURE_SIDE && height <= MAX_PICTURE_SIDE;
}

export function stripFormattingCodes(text: string): string {
  return text.replace(/§[0-9a-fk-or]/gi, '');
}
