// The settings page: five sections, each control saving at once and showing the stored value
// again when the save fails.
import { html, type TemplateResult } from 'lit-html';
import { styleMap } from 'lit-html/directives/style-map.js';
import { unsafeHTML } from 'lit-html/directives/unsafe-html.js';
import { invokeCommand, isDesktop } from '../bridge';
import { pixelIcon } from '../controls/icons';
import { motionAllowed } from '../controls/motion';
import { showNotice } from '../controls/notices';
import { syncCustomSelects } from '../controls/select';
import { BACKGROUND_SCENES, worldPicture } from '../home/scenes';
import { shellContext } from './context';
import { activeProfile } from '../state/launch';
import type { Settings } from '../state/types';
import { openInstanceEditor } from './instance-form';
import { currentSection, gameSizeOptions, parseGameSize, rangeView } from './settings-rules';

const icon = (name: string) => unsafeHTML(pixelIcon(name));
type Key = keyof Settings;
type Values = Record<string, unknown>;

export const SETTINGS_GROUPS: [string, string, string][] = [
  ['appearance', 'Appearance', 'settings'], ['audio', 'Audio', 'volume'], ['game', 'Game', 'cube'],
  ['launcher', 'Launcher', 'home'], ['storage', 'Storage', 'folder'],
];
const RANGES: Record<string, [number, number, string]> = {
  backgroundInterval: [10, 120, ' s'], skySpeed: [1, 120, ' min'], backgroundDim: [0, 70, '%'], musicVolume: [0, 100, '%'],
  soundVolume: [0, 100, '%'], concurrentDownloads: [1, 16, ''],
};
const SELECTS: Record<string, [string, string][]> = {
  language: [['en', 'English'], ['de', 'Deutsch']],
  backgroundMode: [['slideshow', 'Scenery slideshow'], ['animated', 'Animated violet sky']],
  skyTime: [['auto', 'Follow local time'], ['day', 'Always day'], ['night', 'Always night'], ['cycle', 'Custom cycle']],
  postLaunchAction: [['stay', 'Keep open'], ['hide', 'Hide launcher'], ['close', 'Close launcher']],
  releaseChannel: [['preview', 'Preview'], ['stable', 'Stable']],
};

const row = (title: string, control: TemplateResult, description = '') => html`<div class="setting-row">
  <span class="setting-copy"><strong>${title}</strong>${description ? html`<small>${description}</small>` : ''}</span>${control}</div>`;

function toggle(s: Settings, key: Key, title: string, description = ''): TemplateResult {
  const on = Boolean(s[key]);
  return row(title, html`<button class="switch ${on ? 'on' : ''}" role="switch" aria-checked=${on ? 'true' : 'false'}
    aria-label=${title} data-toggle=${key}><span></span></button>`, description);
}

function range(s: Settings, key: Key, title: string): TemplateResult {
  const [min, max, suffix] = RANGES[key]!;
  const shown = rangeView(Number(s[key]), min, max);
  return row(title, html`<span class="range-control"><output>${shown.value}${suffix}</output>
    <input type="range" min=${min} max=${max} .value=${String(shown.value)} data-range=${key} data-suffix=${suffix}
      aria-label=${title} style=${styleMap({ '--range-fill': shown.fill })} /></span>`);
}

function select(s: Settings, key: Key, title: string, description = ''): TemplateResult {
  const value = key === 'language' && !s.language ? 'en' : String(s[key]);
  return row(title, html`<select class="setting-select" data-select-setting=${key} aria-label=${title}>
    ${SELECTS[key]!.map(([v, text]) => html`<option value=${v} ?selected=${v === value}>${text}</option>`)}</select>`, description);
}

const action = (title: string, label: string, name: string, iconName = '') =>
  row(title, html`<button class="button" data-action=${name}>${iconName ? icon(iconName) : ''}<span>${label}</span></button>`);

function sections(s: Settings): Record<string, TemplateResult> {
  const profile = activeProfile({ settings: s });
  const sizes = gameSizeOptions(s.gameWidth, s.gameHeight);
  const animated = s.backgroundMode === 'animated';
  return {
    appearance: html`${select(s, 'language', 'Language')}
      ${row('Theme', html`<span class="theme-choice">${[['classic', 'Classic'], ['dark', 'Dark']].map(([v, text]) => html`<button
        class="button small ${s.theme === v ? 'primary' : ''}" aria-pressed=${s.theme === v ? 'true' : 'false'} data-theme-choice=${v!}>${text}</button>`)}</span>`)}
      ${select(s, 'backgroundMode', 'Background style')}
      <div class="background-photo-options" ?hidden=${animated}>
        ${row('Background', html`<span class="scene-choices">${BACKGROUND_SCENES.map(([id, name]) => html`<button
          class="scene-choice ${s.background === id ? 'chosen on' : ''}" data-scene=${id} aria-label=${name} title=${name}>
          <img src=${worldPicture(id)} alt="" loading="lazy" /></button>`)}</span>`)}
        ${toggle(s, 'backgroundAuto', 'Cycle backgrounds')}${range(s, 'backgroundInterval', 'Background duration')}
      </div>
      <div class="background-sky-options" ?hidden=${!animated}>
        ${select(s, 'skyTime', 'Sky time', 'Day, twilight and night follow the clock on this device.')}
        ${range(s, 'skySpeed', 'Custom cycle duration')}${toggle(s, 'skyParallax', 'Background follows pointer')}${toggle(s, 'skyBirds', 'Birds and owls')}
      </div>
      ${range(s, 'backgroundDim', 'Background dimming')}
      ${toggle(s, 'fancyFont', 'Fancy UI font', 'Use the same typeface as the Velmora in-game interface.')}
      ${toggle(s, 'pixelCorners', 'Pixel rounded corners', 'Stepped corners for buttons and panels.')}
      ${toggle(s, 'sidebarAutoCollapse', 'Collapse sidebar', 'Show icons and expand the navigation when hovered.')}
      ${toggle(s, 'motion', 'Interface animations')}${toggle(s, 'hoverFade', 'Fade hover effects')}
      ${toggle(s, 'cosmeticAnimation', 'Animated cosmetics', 'Animate capes, wings and emotes in previews.')}
      ${toggle(s, 'smoothScroll', 'Smooth scrolling')}${toggle(s, 'playerMotion', 'Player animation')}
      ${toggle(s, 'cosmeticsOnHome', 'Cosmetics on Home')}${toggle(s, 'showFriends', 'Home sidebar')}`,
    audio: html`${toggle(s, 'menuMusic', 'Menu music')}${range(s, 'musicVolume', 'Music volume')}
      ${toggle(s, 'musicOffline', 'Keep music downloaded', 'Keep the catalog on this device for offline playback.')}
      ${toggle(s, 'musicAutoUpdate', 'Music updates', 'Check for new music automatically.')}
      ${action('Music catalog', 'Check music updates', 'music-updates', 'refresh')}
      ${toggle(s, 'sounds', 'Click sounds')}${range(s, 'soundVolume', 'Click volume')}`,
    game: html`${profile ? html`<div class="setting-row"><span class="setting-copy"><strong translate="no">${profile.name}</strong>
        <small>Minecraft ${profile.version} · ${profile.memory} GB</small></span>
        <button class="button" data-edit=${profile.id}>${icon('edit')}<span>Edit instance</span></button></div>` : ''}
      ${row('Window size', html`<select id="game-size" aria-label="Game window size">${sizes.map((o) => html`<option value=${o.value}
        ?selected=${o.value === `${s.gameWidth}x${s.gameHeight}`}>${o.text}</option>`)}</select>`)}
      ${toggle(s, 'gameFullscreen', 'Force fullscreen')}${toggle(s, 'allowMultipleInstances', 'Allow multiple running instances')}
      ${select(s, 'postLaunchAction', 'After launching')}${action('Instances', 'Manage instances', 'manage-profiles', 'cube')}`,
    launcher: html`${toggle(s, 'tipsEnabled', 'Launcher tips', 'Show the question-mark button beside Mini games.')}
      ${toggle(s, 'closeToTray', 'Stay in tray when closed')}${toggle(s, 'startWithSystem', 'Start with the system')}
      ${toggle(s, 'anonymousStatistics', 'Anonymous crash diagnostics', 'Send crash categories, selected code stack frames, exit codes and launcher build. No raw logs, account names, tokens, paths or server addresses. Turn off at any time; reports are retained for up to 30 days.')}
      ${toggle(s, 'hardwareAcceleration', 'Hardware acceleration', 'Restart the launcher to apply.')}
      ${toggle(s, 'automaticUpdates', 'Automatic updates & restart', 'Announces updates, downloads them and restarts the launcher automatically. Waits while Minecraft is running.')}
      ${select(s, 'releaseChannel', 'Release channel')}${range(s, 'concurrentDownloads', 'Concurrent downloads')}
      ${action('Defaults', 'Reset settings', 'reset-settings', 'refresh')}`,
    storage: html`${action('Launcher folder', 'Open folder', 'data-folder', 'folder')}${action('Instance folder', 'Open folder', 'instance-folder', 'folder')}
      ${row('Build', html`<span class="muted" translate="no">${__APP_VERSION__}</span>`)}`,
  };
}

export function renderSettingsPage(s: Settings): TemplateResult {
  const bodies = sections(s);
  return html`<div class="settings-layout" data-test="settings-page">
    <nav class="settings-groups" aria-label="Settings categories">${SETTINGS_GROUPS.map(([id, title, iconName], i) => html`<button
      class="button ${i === 0 ? 'primary' : ''}" aria-pressed=${i === 0 ? 'true' : 'false'} data-setting-group=${id}>${icon(iconName)}<span>${title}</span></button>`)}</nav>
    <div class="settings-sections">${SETTINGS_GROUPS.map(([id, title, iconName]) => html`<section class="settings-panel" id=${`settings-${id}`} data-settings-section=${id}>
      <header class="panel-heading">${icon(iconName)}<h2>${title}</h2></header>${bodies[id]}</section>`)}</div>
  </div>`;
}

let cleanup: (() => void) | null = null;

function smooth(s: Settings): boolean {
  return s.smoothScroll && s.motion && motionAllowed();
}

export function mountSettingsNavigation(): void {
  cleanup?.();
  cleanup = null;
  const container = document.querySelector<HTMLElement>('.settings-sections');
  if (!container) return;
  const buttons = [...document.querySelectorAll<HTMLElement>('[data-setting-group]')];
  const track = () => {
    const top = container.getBoundingClientRect().top;
    const panels = [...container.querySelectorAll<HTMLElement>('[data-settings-section]')];
    const index = currentSection(panels.map((p) => p.getBoundingClientRect().top), top);
    buttons.forEach((b, i) => {
      b.classList.toggle('primary', i === index);
      b.setAttribute('aria-pressed', i === index ? 'true' : 'false');
    });
  };
  const click = (event: Event) => {
    const id = (event.currentTarget as HTMLElement).dataset.settingGroup;
    const panel = container.querySelector<HTMLElement>(`[data-settings-section="${id}"]`);
    if (!panel) return;
    const offset = panel.getBoundingClientRect().top - container.getBoundingClientRect().top;
    container.scrollTo({ top: container.scrollTop + offset, behavior: smooth(shellContext.model.appState.settings) ? 'smooth' : 'auto' });
  };
  container.addEventListener('scroll', track, { passive: true });
  buttons.forEach((b) => b.addEventListener('click', click));
  track();
  cleanup = () => {
    container.removeEventListener('scroll', track);
    buttons.forEach((b) => b.removeEventListener('click', click));
  };
}

function save(change: (s: Values) => void): Promise<boolean> {
  return shellContext.model.saveSettings((s) => change(s as unknown as Values), false);
}

function afterSave(): void {
  shellContext.applyDocumentSettings();
}

// The settings page's controls; true when the click or change was one of them.
export function handleSettingControl(event: Event): boolean {
  const target = event.target as HTMLElement;
  const s = () => shellContext.model.appState.settings as unknown as Values;
  if (event.type === 'click') {
    const sw = target.closest<HTMLElement>('[data-toggle]');
    if (sw) {
      const key = sw.dataset.toggle!;
      shellContext.playClickSound();
      void save((v) => (v[key] = !v[key])).then((saved) => {
        if (!saved) return;
        const on = Boolean(s()[key]);
        sw.classList.toggle('on', on);
        sw.setAttribute('aria-checked', on ? 'true' : 'false');
        afterSave();
        if (key === 'hardwareAcceleration') {
          showNotice('Restart the launcher to apply this setting.', 20000, {
            label: 'Restart now',
            run: () => (isDesktop() ? invokeCommand('restart_launcher') : location.reload()),
          });
        }
      });
      return true;
    }
    const theme = target.closest<HTMLElement>('[data-theme-choice]');
    if (theme) {
      void save((v) => (v.theme = theme.dataset.themeChoice)).then((saved) => {
        if (!saved) return;
        const apply = () => afterSave();
        const start = (document as Document & { startViewTransition?: (run: () => void) => unknown }).startViewTransition;
        if (shellContext.model.appState.settings.motion && motionAllowed() && start) start.call(document, apply);
        else apply();
        document.querySelectorAll<HTMLElement>('[data-theme-choice]').forEach((b) => {
          const on = b.dataset.themeChoice === s().theme;
          b.classList.toggle('primary', on);
          b.setAttribute('aria-pressed', on ? 'true' : 'false');
        });
      });
      return true;
    }
    const scene = target.closest<HTMLElement>('[data-scene]');
    if (scene) {
      shellContext.playClickSound();
      void save((v) => (v.background = scene.dataset.scene)).then((saved) => {
        if (!saved) return;
        afterSave();
        // The Home scene picker shows the chosen scene at once.
        if (scene.closest('.scene-controls')) document.dispatchEvent(new CustomEvent('scene-chosen', { detail: scene.dataset.scene }));
        document.querySelectorAll<HTMLElement>('[data-scene]').forEach((b) => b.classList.toggle('chosen', b.dataset.scene === s().background));
      });
      return true;
    }
    const edit = target.closest<HTMLElement>('[data-edit]');
    if (edit) {
      openInstanceEditor(edit.dataset.edit);
      return true;
    }
    return false;
  }
  if (event.type === 'input') {
    const slider = target.closest<HTMLInputElement>('[data-range]');
    if (!slider) return false;
    showRange(slider, Number(slider.value));
    if (slider.dataset.range === 'backgroundDim') document.documentElement.style.setProperty('--background-dim', String(Number(slider.value) / 100));
    return true;
  }
  // change
  const slider = target.closest<HTMLInputElement>('[data-range]');
  if (slider) {
    const key = slider.dataset.range!;
    const value = Number(slider.value);
    void save((v) => (v[key] = value)).then((saved) => {
      if (saved) return afterSave();
      const [min, max] = RANGES[key]!;
      showRange(slider, rangeView(Number(s()[key]), min, max).value);
      document.documentElement.style.setProperty('--background-dim', String(Number(s().backgroundDim) / 100));
    });
    return true;
  }
  const chooser = target.closest<HTMLSelectElement>('[data-select-setting]');
  if (chooser) {
    const key = chooser.dataset.selectSetting!;
    void save((v) => (v[key] = chooser.value)).then((saved) => {
      chooser.value = String(s()[key]);
      if (saved && key === 'language') {
        shellContext.renderShell();
        return;
      }
      const animated = s().backgroundMode === 'animated';
      document.querySelector<HTMLElement>('.background-photo-options')?.toggleAttribute('hidden', animated);
      document.querySelector<HTMLElement>('.background-sky-options')?.toggleAttribute('hidden', !animated);
      if (saved) afterSave();
      syncCustomSelects();
    });
    return true;
  }
  if (target.id === 'game-size') {
    const size = parseGameSize((target as HTMLSelectElement).value);
    if (!size) return true;
    void save((v) => {
      v.gameWidth = size[0];
      v.gameHeight = size[1];
    }).then(() => {
      (target as HTMLSelectElement).value = `${s().gameWidth}x${s().gameHeight}`;
      syncCustomSelects();
    });
    return true;
  }
  return false;
}

function showRange(slider: HTMLInputElement, value: number): void {
  const min = Number(slider.min);
  const max = Number(slider.max);
  const shown = rangeView(value, min, max);
  slider.value = String(shown.value);
  slider.style.setProperty('--range-fill', shown.fill);
  const output = slider.parentElement?.querySelector('output');
  if (output) output.textContent = `${shown.value}${slider.dataset.suffix ?? ''}`;
}

export function unmountSettingsPage(): void {
  cleanup?.();
  cleanup = null;
}
