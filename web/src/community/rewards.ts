// Texts of the referral prompt and the rank badge, without the DOM.

export interface Reward {
  item?: string | null;
  days?: number | null;
  coins?: number | null;
}

export function describeReward(reward: Reward | null | undefined): string {
  const parts: string[] = [];
  if (reward?.item) {
    const name = reward.item === 'rank:velm+' ? 'Velm+' : reward.item.slice(reward.item.indexOf(':') + 1).replaceAll('_', ' ');
    parts.push((reward.days ? `${reward.days} days of ` : 'Permanent ') + name);
  }
  if (reward?.coins) parts.push(`${reward.coins} coins`);
  return parts.length ? parts.join(' + ') : 'No reward';
}

export const RANK_PICTURES: Record<string, string> = {
  owner: '/assets/ranks/velmora_owner.png',
  partner: '/assets/ranks/velmora_partner.png',
  staff: '/assets/ranks/velmora_staff.png',
  'velm+': '/assets/ranks/velmora_plus.png',
};

export function rankBadge(rank: string): { src: string; alt: string } {
  const src = RANK_PICTURES[rank];
  return src ? { src, alt: `Velmora ${rank}` } : { src: '/assets/icon.png', alt: 'Velmora' };
}

export const accountKey = (uuid: string | null | undefined) => (uuid ?? '').replaceAll('-', '').toLowerCase();
