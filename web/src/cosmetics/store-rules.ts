// What the Locker and the Shop decide about items, without the DOM: ownership, the grids, the
// Locker's main button, a look with one item put in, the Shop's status labels, prices, the buy
// button, how a failed purchase is offered again, and which answer's balance the Shop shows.

export interface CatalogItem {
  id?: unknown;
  kind?: unknown;
  name?: unknown;
  collection?: unknown;
  price?: unknown;
  basePrice?: unknown;
  enabled?: unknown;
  admin_only?: unknown;
  shop?: unknown;
  available?: unknown;
  availabilityReason?: unknown;
  saleStart?: unknown;
  saleEnd?: unknown;
  maxPurchases?: unknown;
  remaining?: unknown;
  members?: unknown;
  includedStyle?: unknown;
  parent?: unknown;
}

export interface Me {
  uuid?: unknown;
  rank?: unknown;
  coins?: unknown;
  owned?: unknown;
  look?: unknown;
}

export interface StoreState {
  me?: Me;
  catalog?: unknown;
  purchaseQuotes?: unknown;
}

export const text = (value: unknown): string => (typeof value === 'string' ? value : '');
const num = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

export function catalogOf(state: StoreState | null | undefined): CatalogItem[] {
  const list = state?.catalog;
  return Array.isArray(list) ? list.filter((item): item is CatalogItem => item !== null && typeof item === 'object' && !Array.isArray(item)) : [];
}

export function ownedIds(me: Me | undefined): string[] {
  return Array.isArray(me?.owned) ? me.owned.filter((id): id is string => typeof id === 'string') : [];
}

export function isOwned(item: CatalogItem, owned: readonly string[]): boolean {
  return owned.includes(text(item.id)) || (Boolean(item.includedStyle) && typeof item.parent === 'string' && owned.includes(item.parent));
}

export function lookOf(state: StoreState | null | undefined): Record<string, unknown> {
  const look = state?.me?.look;
  return look && typeof look === 'object' && !Array.isArray(look) ? look as Record<string, unknown> : {};
}

// --- Locker -------------------------------------------------------------------------------

export const LOCKER_KINDS = ['cape', 'icon', 'wing', 'shield', 'aura', 'emote'];

export function lockerItems(state: StoreState | null, kind: string, search: string): CatalogItem[] {
  const owned = ownedIds(state?.me);
  const needle = search.toLowerCase();
  return catalogOf(state).filter((item) => LOCKER_KINDS.includes(text(item.kind)) && isOwned(item, owned) && item.enabled !== false
    && (kind === 'all' || item.kind === kind) && text(item.name).toLowerCase().includes(needle));
}

export function ownsAnyCosmetic(state: StoreState | null): boolean {
  return lockerItems(state, 'all', '').length > 0;
}

export function isEquipped(look: Record<string, unknown>, item: CatalogItem): boolean {
  const id = text(item.id);
  return id !== '' && look[text(item.kind)] === id;
}

export function lockerButton(look: Record<string, unknown>, item: CatalogItem | null, loading: boolean): { label: string; disabled: boolean } {
  if (!item) return { label: 'Equip', disabled: true };
  if (item.kind === 'emote') return { label: 'Emote preview', disabled: true };
  return { label: isEquipped(look, item) ? 'Unequip' : 'Equip', disabled: loading };
}

// The equip request for the item: the empty item when it already holds its slot.
export function equipArguments(look: Record<string, unknown>, item: CatalogItem): { slot: string; item: string } {
  return { slot: text(item.kind), item: isEquipped(look, item) ? '' : text(item.id) };
}

export function chromaOn(look: Record<string, unknown>, id: string): boolean {
  return Array.isArray(look.chroma) && look.chroma.includes(id);
}

// The look with `item` put in its kind's slot (key order kept; a new slot goes last). A cape put
// in shows as equipping would show it (flags 7): a look without a cape carries flags 0, which
// would hide the very cape being previewed.
export function lookWithItem(look: Record<string, unknown>, item: CatalogItem): Record<string, unknown> {
  const next: Record<string, unknown> = { ...look, [text(item.kind)]: text(item.id) };
  if (item.kind === 'cape' && look.cape !== item.id) next.capeFlags = 7;
  return next;
}

// Whether a fresh answer changes what the Locker shows (look or ownership, as JSON text).
export function lockerChanged(shown: StoreState | null, fresh: StoreState): boolean {
  if (!shown) return true;
  return JSON.stringify(shown.me?.look ?? null) !== JSON.stringify(fresh.me?.look ?? null)
    || JSON.stringify(shown.me?.owned ?? null) !== JSON.stringify(fresh.me?.owned ?? null);
}

// --- Shop ---------------------------------------------------------------------------------

export const SHOP_KINDS: [string, string, string][] = [
  ['all', 'All', ''], ['cape', 'Capes', 'chest'], ['icon', 'Icons', 'velmora'], ['wing', 'Wings', 'shield'],
  ['shield', 'Shields', 'shield'], ['aura', 'Accessories', 'shield'], ['emote', 'Emotes', 'person'], ['bundle', 'Bundles', 'chest'],
];
const SHOP_KIND_NAMES = SHOP_KINDS.slice(1).map(([kind]) => kind);
// The service's purchase takes no aura: auras are shown and previewed, never offered for coins.
const UNPURCHASABLE_KINDS = new Set(['aura']);
export const MAX_PRICE = 1_000_000_000;

export function kindLabel(kind: string): string {
  return SHOP_KINDS.find(([k]) => k === kind)?.[1] ?? '';
}

export function kindIcon(kind: string): string {
  return SHOP_KINDS.find(([k]) => k === kind)?.[2] || 'chest';
}

// A price that can be sent: a whole number of coins from 0 to 1,000,000,000.
export function validPrice(price: unknown): price is number {
  return typeof price === 'number' && Number.isInteger(price) && price >= 0 && price <= MAX_PRICE;
}

export function sameUuid(a: unknown, b: unknown): boolean {
  const plain = (v: unknown) => text(v).replaceAll('-', '').toLowerCase();
  return plain(a) !== '' && plain(a) === plain(b);
}

// The text shown instead of a price, or empty when the item can be bought.
export function shopStatusLabel(item: CatalogItem, owned: readonly string[], now = Date.now() / 1000): string {
  const reason = text(item.availabilityReason);
  if (isOwned(item, owned)) return 'Owned';
  if (item.enabled === false) return 'Unavailable';
  if (item.includedStyle) return 'Included with base cosmetic';
  if (!item.shop || item.admin_only || UNPURCHASABLE_KINDS.has(text(item.kind))) return 'Not for sale';
  if (reason === 'sold_out' || (num(item.maxPurchases) !== 0 && item.remaining === 0)) return 'Sold out';
  if (reason === 'scheduled' || (num(item.saleStart) !== 0 && num(item.saleStart) > now)) return 'Coming soon';
  if (reason === 'expired' || (num(item.saleEnd) !== 0 && num(item.saleEnd) <= now)) return 'Offer ended';
  if (reason !== '' || item.available === false) return 'Unavailable';
  if (typeof item.parent === 'string' && item.parent !== '' && !owned.includes(item.parent)) return 'Base cosmetic required';
  if (!validPrice(item.price)) return 'Unavailable';
  return '';
}

export function formatCoins(value: unknown): string {
  return num(value).toLocaleString('en-US');
}

export function onSale(item: CatalogItem): boolean {
  return typeof item.basePrice === 'number' && typeof item.price === 'number' && item.basePrice > item.price;
}

export function shopItems(state: StoreState | null, kind: string, search: string): CatalogItem[] {
  const needle = search.trim().toLowerCase();
  return catalogOf(state).filter((item) => SHOP_KIND_NAMES.includes(text(item.kind)) && item.enabled !== false && !item.admin_only
    && (kind === 'all' || item.kind === kind) && `${text(item.name)} ${text(item.collection)}`.toLowerCase().includes(needle));
}

// The members of a bundle, or the item itself; each with its kind (catalogue kind, else its id's prefix).
export function previewMembers(item: CatalogItem, catalog: CatalogItem[]): { id: string; kind: string; name: string }[] {
  const ids = item.kind === 'bundle' ? (Array.isArray(item.members) ? item.members.filter((m): m is string => typeof m === 'string') : []) : [text(item.id)];
  return ids.map((id) => {
    const known = catalog.find((entry) => entry.id === id);
    return { id, kind: text(known?.kind) || id.split(':')[0]!, name: text(known?.name) || id };
  });
}

export interface BuyInputs {
  label: string;
  price: unknown;
  coins: unknown;
  busy: boolean;
  fresh: boolean;
  signedIn: boolean;
  quotes: unknown;
}

export function buyButton(inputs: BuyInputs): { label: string; disabled: boolean } {
  const enough = validPrice(inputs.price) && num(inputs.coins) >= inputs.price;
  const label = inputs.label || (enough ? `Buy · ${formatCoins(inputs.price)} coins` : 'Not enough coins');
  const disabled = inputs.busy || !inputs.fresh || !inputs.signedIn || inputs.label !== '' || !enough || !inputs.quotes;
  return { label, disabled };
}

const REFRESH_WORDS = ['price changed', 'offer unavailable', 'not enough coins', 'already owned', 'base cosmetic required', 'account changed', 'waiting in the inbox'];

// After a failed purchase: reload the shop, or send the same request again.
export function purchaseRetry(error: string): 'refresh' | 'retry' {
  const lower = error.toLowerCase();
  return REFRESH_WORDS.some((word) => lower.includes(word)) ? 'refresh' : 'retry';
}

// The request id of an account's purchase of an item: kept until that purchase succeeds.
export class RequestIds {
  private readonly ids = new Map<string, string>();
  constructor(private readonly make: () => string) {}
  take(uuid: string, item: string): string {
    const key = `${uuid}:${item}`;
    let id = this.ids.get(key);
    if (!id) this.ids.set(key, (id = this.make()));
    return id;
  }
  done(uuid: string, item: string): void {
    this.ids.delete(`${uuid}:${item}`);
  }
}

// Orders the Shop's answers: a refresh (shop_state) that was sent before the latest purchase
// answer arrived read the account before that purchase, so it must not bring back the balance and
// owned items the purchase gave. Its catalogue and quotes are still taken.
export class ShopAnswers {
  private purchases = 0;
  private latest: Me | undefined;
  // The mark a refresh keeps when it is sent.
  refreshSent(): number {
    return this.purchases;
  }
  // A purchase's answer arrived (shown or not: the page may have been left meanwhile).
  purchaseAnswered(me: Me): void {
    this.purchases += 1;
    this.latest = me;
  }
  // What to show of a refresh sent at `mark`: its answer, with the latest purchase's `me` when that
  // purchase was answered after the refresh was sent, for the same account.
  refreshed(answer: StoreState, mark: number): StoreState {
    if (mark === this.purchases || !sameUuid(this.latest?.uuid, answer.me?.uuid)) return answer;
    return { ...answer, me: this.latest };
  }
}

export function shortDate(seconds: number): string {
  return new Date(seconds * 1000).toLocaleDateString('en-US', { month: 'short', day: 'numeric' });
}
