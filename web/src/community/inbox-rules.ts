// The inbox without the page: reading the service's messages, the list filter, dates and the
// detail's actions.

export interface InboxMessage {
  id: string;
  title: string;
  body: string;
  senderName: string;
  created: number | undefined;
  read: boolean;
  state: string;
  type: string;
}

export type InboxAction = 'accept' | 'reject' | 'delete';

const text = (value: unknown) => (typeof value === 'string' ? value : '');
const record = (value: unknown): Record<string, unknown> => (value && typeof value === 'object' ? value as Record<string, unknown> : {});

// Message ids travel as decimal text; a whole number in the answer is written the same way.
function messageId(value: unknown): string {
  if (typeof value === 'string') return value;
  if (typeof value === 'number' && Number.isSafeInteger(value) && value >= 0) return String(value);
  return '';
}

// Anything but a list reads as no messages.
export function readInbox(answer: unknown): InboxMessage[] {
  const list = record(answer).inbox;
  if (!Array.isArray(list)) return [];
  return list.map(record).map((m) => ({
    id: messageId(m.id),
    title: text(m.title),
    body: text(m.body),
    senderName: text(m.senderName),
    created: typeof m.created === 'number' ? m.created : undefined,
    read: m.read === true,
    state: text(m.state),
    type: text(m.type),
  }));
}

export const senderOf = (m: InboxMessage) => m.senderName || 'Velmora';

export function visibleMessages(messages: InboxMessage[], unreadOnly: boolean, search: string): InboxMessage[] {
  const needle = search.toLowerCase();
  return messages.filter((m) => (!unreadOnly || !m.read)
    && [m.title, m.body, m.senderName].join(' ').toLowerCase().includes(needle));
}

export function emptyInboxText(signedIn: boolean, messageCount: number): string {
  if (!signedIn) return 'Not signed in';
  return messageCount > 0 ? 'No matching messages.' : 'No messages.';
}

// `created` (seconds since 1970) as the locale's short month, day and year; nothing when it is
// not a positive finite number.
export function messageDate(created: number | undefined, locale?: string): string {
  if (typeof created !== 'number' || !Number.isFinite(created) || created <= 0) return '';
  const date = new Date(created * 1000);
  if (Number.isNaN(date.getTime())) return '';
  return date.toLocaleDateString(locale, { month: 'short', day: 'numeric', year: 'numeric' });
}

export interface DetailButton {
  label: string;
  // What the button does: send the action, ask first, open the friend requests, or drop the question.
  does: 'accept' | 'ask-reject' | 'ask-delete' | 'reject' | 'delete' | 'friend-requests' | 'cancel';
  primary?: boolean;
}

export interface DetailActions {
  question: string;
  buttons: DetailButton[];
}

export function detailActions(m: InboxMessage, asking: 'reject' | 'delete' | null, friendRequests: boolean): DetailActions {
  if (asking === 'reject') {
    return { question: 'Return this gift?', buttons: [{ label: 'Cancel', does: 'cancel' }, { label: 'Return gift', does: 'reject', primary: true }] };
  }
  if (asking === 'delete') {
    return { question: 'Delete this message?', buttons: [{ label: 'Cancel', does: 'cancel' }, { label: 'Delete', does: 'delete', primary: true }] };
  }
  if (m.state === 'pending') {
    return { question: '', buttons: [{ label: 'Accept', does: 'accept', primary: true }, { label: 'Decline', does: 'ask-reject' }] };
  }
  const buttons: DetailButton[] = [];
  if (m.type === 'friend_request' && friendRequests) buttons.push({ label: 'Friend requests', does: 'friend-requests', primary: true });
  buttons.push({ label: 'Delete', does: 'ask-delete' });
  return { question: '', buttons };
}

export const INBOX_DONE: Record<InboxAction, string> = { accept: 'Gift accepted.', reject: 'Gift returned.', delete: 'Message deleted.' };
