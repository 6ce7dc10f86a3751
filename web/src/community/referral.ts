// The referral button's dialog and the home page's invitation.
import { html, render } from 'lit-html';
import { unsafeHTML } from 'lit-html/directives/unsafe-html.js';
import { invokeCommand } from '../bridge';
import { pixelIcon } from '../controls/icons';
import { playDismissAnimation } from '../controls/motion';
import { registerSurface } from '../controls/surface';
import type { Account } from '../state/types';
import { describeReward, type Reward } from './rewards';

interface ReferralState {
  code?: string;
  invited?: number;
  redeemed?: boolean;
  settings?: { enabled?: boolean; referrer?: Reward; redeemer?: Reward };
}

export async function copyReferralCode(account: Account | null, notify: (text: string) => void): Promise<void> {
  if (!account) return;
  try {
    await navigator.clipboard.writeText(account.name);
    notify(`Referral code copied: ${account.name}`);
  } catch {
    notify(`Could not copy the code. Your code is ${account.name}`);
  }
}

export function openReferralDialog(account: Account, getAccount: () => Account | null, onRedeemed: () => void): void {
  if (document.querySelector('.referral-dialog')) return;
  const focused = document.activeElement as HTMLElement | null;
  const holder = document.createElement('div');
  render(html`<dialog class="referral-dialog">
    <header><h2>Invite friends to Velmora</h2>
      <button class="button square" data-close aria-label="Close" title="Close">${unsafeHTML(pixelIcon('close'))}</button></header>
    <form method="dialog">
      <p>Enter the Minecraft name of the friend who invited you. You can redeem one code per player.</p>
      <label for="referral-code">Referral code</label>
      <input id="referral-code" maxlength="16" pattern="[A-Za-z0-9_]{1,16}" required placeholder="Minecraft username" />
      <button class="button primary" type="submit" disabled>Redeem</button>
      <p class="referral-rewards"></p>
      <p class="referral-status" role="status">Loading…</p>
    </form>
  </dialog>`, holder);
  const dialog = holder.firstElementChild as HTMLDialogElement;
  const input = dialog.querySelector('input')!;
  const submit = dialog.querySelector<HTMLButtonElement>('[type=submit]')!;
  const status = dialog.querySelector<HTMLElement>('.referral-status')!;
  const rewards = dialog.querySelector<HTMLElement>('.referral-rewards')!;
  let busy = false;
  let redeemable = false;
  let requestId = crypto.randomUUID();
  let lastCode = '';
  const valid = () => dialog.isConnected && getAccount()?.uuid === account.uuid;
  const update = () => {
    input.disabled = busy || !redeemable;
    submit.disabled = busy || !redeemable || !input.value.trim() || !input.checkValidity();
  };
  let released = false;
  const close = () => {
    if (released) return;
    released = true;
    release();
    playDismissAnimation(dialog, () => {
      dialog.close();
      dialog.remove();
    });
    if (focused?.isConnected) focused.focus();
  };
  document.body.append(dialog);
  const release = registerSurface(dialog, close, document.getElementById('referral-open'));
  if (!release.opened) return;
  dialog.showModal();
  dialog.addEventListener('cancel', (e) => {
    e.preventDefault();
    close();
  });
  dialog.addEventListener('click', (e) => {
    const box = dialog.getBoundingClientRect();
    const outside = e.clientX < box.left || e.clientX > box.right || e.clientY < box.top || e.clientY > box.bottom;
    if (outside || (e.target as HTMLElement).closest('[data-close]')) close();
  });
  input.addEventListener('input', update);
  invokeCommand<ReferralState>('referral_state', { accountId: account.uuid }).then((state) => {
    if (!valid()) return close();
    redeemable = Boolean(state.settings?.enabled) && !state.redeemed;
    rewards.textContent = `You receive ${describeReward(state.settings?.redeemer)}. Your friend receives ${describeReward(state.settings?.referrer)}.`;
    status.textContent = state.redeemed ? 'You have already redeemed a referral code.'
      : state.settings?.enabled ? `Your own code: ${state.code ?? ''} · ${state.invited ?? 0} friends invited`
      : 'Referrals are currently unavailable.';
    update();
    input.focus();
  }, (error) => {
    if (!valid()) return close();
    status.textContent = String(error);
  });
  dialog.querySelector('form')!.addEventListener('submit', (e) => {
    e.preventDefault();
    const code = input.value.trim();
    if (code !== lastCode) {
      lastCode = code;
      requestId = crypto.randomUUID();
    }
    busy = true;
    status.textContent = 'Redeeming…';
    update();
    invokeCommand('redeem_referral', { accountId: account.uuid, code, requestId }).then(() => {
      if (!valid()) return close();
      redeemable = false;
      status.textContent = 'Code redeemed. Your rewards have been added to both accounts.';
      onRedeemed();
    }, (error) => {
      if (!valid()) return close();
      status.textContent = String(error);
    }).finally(() => {
      busy = false;
      update();
    });
  });
}
