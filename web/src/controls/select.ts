// The custom select: a button (role combobox) after each single-choice native select, with an
// anchored list (role listbox). The native select stays the source of truth and receives
// "input" and "change" events when the user chooses.
import { pixelIcon } from './icons';
import { connectSelects, openAnchoredPopover, type PopoverHandle } from './surface';
import { type Entry, firstEnabled, KEY_STEPS, lastEnabled, moveActive, TypeAhead } from './select-keys';

interface Controller {
  sync(): void;
  open(): void;
  close(immediate?: boolean): void;
  key(event: KeyboardEvent): void;
  panel(): HTMLElement | null;
  destroy(): void;
  trigger: HTMLButtonElement;
}

const controllers = new Map<HTMLSelectElement, Controller>();
let openController: Controller | null = null;
let enhanced = 0;

interface OptionInfo extends Entry {
  index: number;
  group: string | null;
  noTranslate: boolean;
  hidden: boolean;
}

function optionsOf(select: HTMLSelectElement): OptionInfo[] {
  return [...select.options]
    .map((option, index) => {
      const group = option.parentElement instanceof HTMLOptGroupElement ? option.parentElement : null;
      return {
        index,
        label: option.label || option.text,
        disabled: option.disabled || Boolean(group?.disabled),
        group: group ? group.label : null,
        noTranslate: option.translate === false,
        hidden: option.hidden !== false,
      };
    })
    .filter((o) => !o.hidden);
}

function accessibleLabel(select: HTMLSelectElement): string {
  const label = select.getAttribute('aria-label');
  if (label) return label;
  const texts = [...(select.labels ?? [])].map((l) => {
    const copy = l.cloneNode(true) as HTMLElement;
    copy.querySelectorAll('select, .bedrock-select-trigger').forEach((e) => e.remove());
    return copy.textContent?.trim() ?? '';
  }).filter(Boolean);
  return texts.join(' ') || 'Choose an option';
}

export function enhanceSelect(select: HTMLSelectElement): void {
  if (controllers.has(select) || select.multiple || select.size > 1) return;
  const n = ++enhanced;
  const trigger = document.createElement('button');
  trigger.type = 'button';
  trigger.className = 'button bedrock-select-trigger';
  trigger.id = `bedrock-select-${n}`;
  trigger.setAttribute('role', 'combobox');
  trigger.setAttribute('aria-haspopup', 'listbox');
  trigger.setAttribute('aria-expanded', 'false');
  const value = document.createElement('span');
  value.className = 'bedrock-select-value';
  trigger.append(value);
  trigger.insertAdjacentHTML('beforeend', pixelIcon('chevron'));
  select.classList.add('bedrock-select-source');
  select.after(trigger);

  let list: HTMLElement | null = null;
  let popover: PopoverHandle | null = null;
  let entries: OptionInfo[] = [];
  let signature = '';
  let active = -1;
  let lastSelected = -2;
  const typeAhead = new TypeAhead();

  const markActive = () => {
    if (!list) return;
    list.querySelectorAll<HTMLElement>('.bedrock-select-option').forEach((el) => {
      const index = Number(el.dataset.index);
      el.classList.toggle('active', index === active);
      el.setAttribute('aria-selected', String(index === select.selectedIndex));
    });
    const activeEl = list.querySelector<HTMLElement>(`#${trigger.id}-option-${active}`);
    if (activeEl) {
      trigger.setAttribute('aria-activedescendant', activeEl.id);
      activeEl.scrollIntoView({ block: 'nearest' });
    } else trigger.removeAttribute('aria-activedescendant');
  };

  const buildList = () => {
    if (!list) return;
    list.replaceChildren();
    let group: string | null = null;
    for (const entry of entries) {
      if (entry.group !== null && entry.group !== group) {
        const heading = document.createElement('div');
        heading.className = 'bedrock-select-group';
        heading.textContent = entry.group;
        list.append(heading);
      }
      group = entry.group;
      const option = document.createElement('div');
      option.className = 'bedrock-select-option';
      option.id = `${trigger.id}-option-${entry.index}`;
      option.dataset.index = String(entry.index);
      option.setAttribute('role', 'option');
      option.setAttribute('aria-disabled', String(entry.disabled));
      if (entry.noTranslate) option.translate = false;
      option.textContent = entry.label;
      list.append(option);
    }
    markActive();
  };

  const choose = (index: number) => {
    const entry = entries.find((e) => e.index === index);
    if (!entry || entry.disabled || trigger.disabled) return;
    const changed = select.selectedIndex !== index;
    select.selectedIndex = index;
    controller.close(false);
    trigger.focus();
    if (changed) {
      select.dispatchEvent(new Event('input', { bubbles: true }));
      select.dispatchEvent(new Event('change', { bubbles: true }));
    }
    controller.sync();
  };

  // The list element and its anchored popover, made on the first open after a close has finished.
  const createList = (): HTMLElement => {
    const made = document.createElement('div');
    list = made;
    made.className = 'anchored-popover bedrock-select-menu';
    made.id = `${trigger.id}-list`;
    made.setAttribute('role', 'listbox');
    made.setAttribute('aria-label', accessibleLabel(select));
    made.addEventListener('pointerdown', (e) => e.preventDefault());
    made.addEventListener('pointermove', (e) => {
      const option = (e.target as HTMLElement).closest<HTMLElement>('.bedrock-select-option');
      if (option && option.getAttribute('aria-disabled') !== 'true' && Number(option.dataset.index) !== active) {
        active = Number(option.dataset.index);
        markActive();
      }
    });
    made.addEventListener('click', (e) => {
      const option = (e.target as HTMLElement).closest<HTMLElement>('.bedrock-select-option');
      if (option) choose(Number(option.dataset.index));
    });
    document.body.append(made);
    signature = '';
    controller.sync();
    popover = openAnchoredPopover(made, trigger, {
      width: Math.max(180, Math.min(380, trigger.getBoundingClientRect().width)), maxHeight: 320,
      preferred: 'down', align: 'start',
    });
    return made;
  };

  const controller: Controller = {
    trigger,
    sync() {
      entries = optionsOf(select);
      const chosen = select.options[select.selectedIndex];
      value.textContent = chosen ? chosen.label || chosen.text : 'Select…';
      const disabled = select.disabled || Boolean(select.closest('fieldset:disabled')) || entries.every((e) => e.disabled);
      trigger.disabled = disabled;
      trigger.hidden = select.hidden;
      if (select.title) trigger.title = select.title;
      else trigger.removeAttribute('title');
      trigger.toggleAttribute('aria-required', select.required);
      trigger.setAttribute('aria-label', accessibleLabel(select));
      if (select.selectedIndex !== lastSelected) {
        lastSelected = select.selectedIndex;
        const selected = entries.find((e) => e.index === select.selectedIndex);
        active = selected && !selected.disabled ? selected.index : (entries[firstEnabled(entries)]?.index ?? -1);
      }
      const next = JSON.stringify(entries);
      if (next !== signature) {
        signature = next;
        buildList();
      } else markActive();
      if ((disabled || select.hidden) && list) controller.close(true);
    },
    open() {
      if (list && popover && !popover.isClosing()) return;
      if (openController && openController !== controller) openController.close(true);
      // A list still closing opens again where it stands, and the trigger says so as for a new one.
      let shown = list;
      if (shown && popover) popover.open();
      else shown = createList();
      trigger.setAttribute('aria-expanded', 'true');
      trigger.setAttribute('aria-controls', shown.id);
      openController = controller;
      markActive();
    },
    close(immediate = false) {
      if (!list || !popover) return;
      const gone = list;
      const handle = popover;
      const finish = () => {
        handle();
        gone.remove();
        if (list === gone) {
          list = null;
          popover = null;
        }
      };
      trigger.setAttribute('aria-expanded', 'false');
      trigger.removeAttribute('aria-activedescendant');
      if (openController === controller) openController = null;
      handle.close(finish, !immediate);
    },
    key(event: KeyboardEvent) {
      const isOpen = Boolean(list && popover && !popover.isClosing());
      const { key } = event;
      const take = () => {
        event.preventDefault();
        event.stopPropagation();
      };
      const ordered: Entry[] = entries;
      const at = (i: number) => entries[i]?.index ?? -1;
      const position = entries.findIndex((e) => e.index === active);
      if (key === 'Escape' && isOpen) {
        take();
        controller.close();
      } else if (key === 'Tab') {
        if (isOpen) controller.close(true);
      } else if (key === 'Enter' || key === ' ') {
        take();
        if (isOpen) choose(active);
        else controller.open();
      } else if (key in KEY_STEPS || key === 'Home' || key === 'End') {
        take();
        if (!isOpen) controller.open();
        const next = key === 'Home' ? firstEnabled(ordered) : key === 'End' ? lastEnabled(ordered)
          : moveActive(ordered, position, KEY_STEPS[key]!);
        if (next >= 0) active = at(next);
        markActive();
      } else if (key.length === 1 && !event.ctrlKey && !event.metaKey && !event.altKey) {
        take();
        const hit = typeAhead.type(key, performance.now(), ordered, position);
        if (hit >= 0) {
          if (!isOpen) controller.open();
          active = at(hit);
          markActive();
        }
      }
    },
    panel: () => list,
    destroy() {
      controller.close(true);
      trigger.remove();
      controllers.delete(select);
    },
  };

  trigger.addEventListener('click', () => {
    if (list && popover && !popover.isClosing()) controller.close();
    else controller.open();
  });
  trigger.addEventListener('keydown', (e) => controller.key(e));
  select.addEventListener('change', () => controller.sync());
  select.addEventListener('invalid', (e) => {
    e.preventDefault();
    controller.open();
  });
  controllers.set(select, controller);
  controller.sync();
}

export function closeOpenSelect(immediate = false): void {
  openController?.close(immediate);
}

export function syncCustomSelects(): void {
  for (const controller of controllers.values()) controller.sync();
}

function enhanceWithin(node: Node): void {
  if (node instanceof HTMLSelectElement) enhanceSelect(node);
  else if (node instanceof Element) node.querySelectorAll('select').forEach(enhanceSelect);
}

export function installCustomSelects(): void {
  connectSelects(() => openController !== null, () => closeOpenSelect(true));
  enhanceWithin(document.body);
  new MutationObserver((records) => {
    for (const record of records) {
      record.addedNodes.forEach(enhanceWithin);
      const target = record.target as Element;
      const select = target instanceof HTMLSelectElement ? target : target.closest?.('select');
      if (select) controllers.get(select)?.sync();
      if (target instanceof HTMLFieldSetElement) target.querySelectorAll('select').forEach((s) => controllers.get(s)?.sync());
    }
    for (const [select, controller] of controllers) if (!select.isConnected) controller.destroy();
  }).observe(document.body, {
    childList: true, subtree: true, attributes: true,
    attributeFilter: ['disabled', 'hidden', 'label', 'selected', 'aria-label', 'required'],
  });
  // While a list is open, keys anywhere go to it (Tab excepted).
  document.addEventListener('keydown', (e) => {
    if (openController && e.key !== 'Tab' && document.activeElement !== openController.trigger) openController.key(e);
  }, true);
  document.addEventListener('pointerdown', (e) => {
    const c = openController;
    const target = e.target as Node;
    if (c && !c.panel()?.contains(target) && !c.trigger.contains(target)) c.close();
  }, true);
  document.addEventListener('scroll', (e) => {
    const c = openController;
    if (c && !(c.panel()?.contains(e.target as Node))) c.close();
  }, true);
  document.addEventListener('reset', () => setTimeout(syncCustomSelects), true);
  document.addEventListener('click', (e) => {
    const label = (e.target as Element).closest?.('label');
    const select = label?.control;
    if (select instanceof HTMLSelectElement && controllers.has(select)) {
      e.preventDefault();
      controllers.get(select)!.trigger.focus();
    }
  });
}
