// The game-log page's bounded copy of one instance's output. No DOM here.
export const LOG_CHAR_LIMIT = 256 * 1024;
export const LOG_LINE_LIMIT = 2001;

export function appendLog(current: string, chunk: string, reset: boolean): string {
  let text = (reset ? '' : current) + chunk;
  if (text.length > LOG_CHAR_LIMIT) text = text.slice(text.length - LOG_CHAR_LIMIT);
  const lines = text.split('\n');
  if (lines.length > LOG_LINE_LIMIT) text = lines.slice(lines.length - LOG_LINE_LIMIT).join('\n');
  return text;
}

export function filterLog(text: string, query: string): string {
  if (!query) return text;
  const needle = query.toLowerCase();
  return text.split('\n').filter((line) => line.toLowerCase().includes(needle)).join('\n');
}

export function logStatus(count: number): string {
  return count === 0 ? 'No running instances. You can still copy the last output.' : `${count} running · latest 2,000 lines`;
}

export function emptyLogText(filter: string): string {
  return filter ? 'No matching lines.' : 'Waiting for game output…';
}
