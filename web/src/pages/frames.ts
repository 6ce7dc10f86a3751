// The page bodies. Home has its layout; every other page shows its frame: a heading and the
// page's status line. Pages that read the core ask for their data once when started, so a
// subsystem that is not available answers its sentence, shown as a notice and in the line.
import { html, type TemplateResult } from 'lit-html';
import { unsafeHTML } from 'lit-html/directives/unsafe-html.js';
import { pixelIcon } from '../controls/icons';
import { PAGE_TITLES } from './titles';
import type { LauncherState } from '../state/types';
import { sceneControls } from '../home/scene';
import { musicBar } from '../music/player';
import { friendsMarkup } from '../community/friends';
import { inboxMarkup } from '../community/inbox';

const icon = (name: string, classes = '') => unsafeHTML(pixelIcon(name, classes));

const PAGE_ICONS: Record<string, string> = {
  versions: 'cube', mods: 'folder', servers: 'server', news: 'news', locker: 'chest', shop: 'shop', settings: 'settings',
  logs: 'news', friends: 'friends',
};

export function homeBody(state: LauncherState): TemplateResult {
  const settings = state.settings;
  const account = state.account;
  return html`<div class="play-layout ${settings.showFriends ? '' : 'without-aside'}">
    <section class="play-world">
      <div class="world-vignette"></div>
      <div class="player-stage">
        <canvas id="player-canvas" aria-label=${account ? 'Player preview' : 'Anonymous player preview'}></canvas>
      </div>
      ${account
        ? html`<div class="player-name" translate="no">${account.name}</div>`
        : html`<div class="player-name signed-out-name">Not signed in</div>`}
      <div id="hero-launch"></div>
      <div class="play-tools">
        <button class="button square" data-action="locker" aria-label="Locker" title="Locker">${icon('chest')}</button>
        ${musicBar()}${sceneControls(settings)}
      </div>
    </section>
    ${settings.showFriends
      ? html`<aside class="play-aside">
          <section class="friends-panel">
            <header class="panel-heading">${icon('friends')}<span>Friends</span>
              ${account ? '' : html`<button class="button small" data-action="account">Sign in</button>`}</header>
            <div class="friends-body">${friendsMarkup(account !== null)}</div>
          </section>
          <section class="news-panel">
            <header class="panel-heading">${icon('news')}<span>News</span></header>
            <div class="news-deck"></div>
          </section>
          ${referralInvite(account)}
        </aside>`
      : ''}
  </div>`;
}

function referralInvite(account: LauncherState['account']): TemplateResult {
  return html`<section class="referral-invite">
    <span class="referral-symbol">${icon('referral_crown')}</span>
    <p><span>INVITE FRIENDS TO VELMORA</span><strong>Free Velm+ for you.</strong></p>
    <button class="button square" id="referral-copy" data-action="referral-copy" aria-label="Copy your referral code"
      title=${account ? `Copy ${account.name}` : 'Sign in to invite friends'} ?disabled=${!account}>${icon('copy')}</button>
  </section>`;
}

export function frameBody(page: string, status: string): TemplateResult {
  const known = Object.hasOwn(PAGE_ICONS, page);
  const id = known ? page : 'settings';
  const title = PAGE_TITLES[id] ?? 'Settings';
  return html`<div class="page-frame" data-frame=${id}>
    <header class="panel-heading page-heading">${icon(PAGE_ICONS[id]!)}<h1>${title}</h1></header>
    <p class="page-status" role="status">${status}</p>
  </div>`;
}

// The friends and inbox pages: the page heading over the list of the community module.
export function communityPageBody(page: 'friends' | 'inbox', signedIn: boolean): TemplateResult {
  return html`<div class="page-frame community-frame" data-frame=${page}>
    <header class="panel-heading page-heading">${icon(page === 'friends' ? 'friends' : 'mail')}<h1>${PAGE_TITLES[page]}</h1></header>
    ${page === 'friends' ? friendsMarkup(signedIn) : inboxMarkup(signedIn)}
  </div>`;
}
