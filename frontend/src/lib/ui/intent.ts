// One intent, one action. A hand faster than the page presses twice where it meant once: a
// double-click, a second Enter, a held key. By the second press the control may have turned
// into its opposite ("توقف" into "ادامه"), gone (another control now in its place), or a dialog
// the first press closed may have handed focus to the button that opened it. A press that
// follows the last one within the double-click time is taken only when it is plainly a new
// intent: the same control, unchanged, made to be pressed again and again (a stepper).
// Installed once for the whole document, so every control takes presses this way.

/** The toolkit's default double-click time. */
export const DOUBLE_PRESS_MS = 400;
/** How far the pointer may move between the two clicks of one double-click. */
export const DOUBLE_PRESS_PX = 8;

const CONTROLS =
  'button, a[href], summary, select, input[type=checkbox], input[type=radio], label, ' +
  '[role=button], [role=tab], [role=link], [role=menuitem], [role=option], [role=checkbox], ' +
  '[role=radio], [role=switch]';
const TEXT_INPUTS = new Set(['text', 'tel', 'number', 'email', 'password', 'url', 'search', '']);
const DIALOGS = '[role=dialog], [role=alertdialog]';

export function controlOf(target: EventTarget | null): HTMLElement | null {
  return target instanceof Element ? target.closest<HTMLElement>(CONTROLS) : null;
}

function isTextField(el: EventTarget | null): boolean {
  return (
    el instanceof HTMLTextAreaElement ||
    (el instanceof HTMLInputElement && TEXT_INPUTS.has(el.type)) ||
    (el instanceof HTMLElement && el.isContentEditable)
  );
}

/** What a control offers as it is drawn now: its words, its name and its state. */
export function intentOf(el: Element | null): string {
  if (!el) return '';
  const a = (name: string) => el.getAttribute(name) ?? '';
  const checked = el instanceof HTMLInputElement ? String(el.checked) : '';
  return [
    el.textContent?.trim() ?? '',
    a('aria-label'),
    a('aria-pressed'),
    a('aria-checked'),
    a('aria-selected'),
    a('aria-expanded'),
    a('data-state'),
    checked
  ].join('|');
}

/** A control whose every press counts (a stepper), so a quick second press is meant. */
const repeats = (el: Element | null) => !!el?.closest('[data-repeats]');

export interface Press {
  t: number;
  control: Element | null;
  intent: string;
}

/**
 * Whether `next` is the second press of one intent and must do nothing: within the
 * double-click time of `last`, on another control (one now in the first one's place), on the
 * same control drawn with another intent, or on one that does not repeat.
 */
export function swallows(last: Press | null, next: Press): boolean {
  if (!last || next.t - last.t >= DOUBLE_PRESS_MS || next.t < last.t) return false;
  return next.control !== last.control || next.intent !== last.intent || !repeats(next.control);
}

// When the hand pressed, not when a busy page got round to the event.
const at = (e: Event) => e.timeStamp || performance.now();

const PRESS_EVENTS = ['pointerup', 'mousedown', 'mouseup', 'click', 'dblclick'] as const;

export function installIntentGuard(doc: Document = document): () => void {
  const win = doc.defaultView ?? window;
  let lastPointer: (Press & { x: number; y: number }) | null = null;
  let lastKey: (Press & { key: string; target: EventTarget | null }) | null = null;
  // The pointer press being swallowed, until its click has passed.
  let swallowingPointer = false;
  // Keys whose press was swallowed, so their release (Space acts on it) is swallowed too.
  const heldSwallowed = new Set<string>();

  const stop = (e: Event) => {
    e.preventDefault();
    e.stopImmediatePropagation();
  };

  function onPointerDown(e: PointerEvent) {
    lastKey = null;
    swallowingPointer = false;
    if (e.button !== 0) return;
    remember(e.target);
    const control = controlOf(e.target);
    const press = { t: at(e), control, intent: intentOf(control), x: e.clientX, y: e.clientY };
    const near =
      lastPointer !== null &&
      Math.hypot(press.x - lastPointer.x, press.y - lastPointer.y) <= DOUBLE_PRESS_PX;
    // A field or a bare spot takes a double-click as the page means it (selecting a word).
    if (near && control && !isTextField(control) && swallows(lastPointer, press)) {
      swallowingPointer = true;
      stop(e);
    }
    lastPointer = press;
  }

  function onPressEvent(e: Event) {
    if (!swallowingPointer) return;
    stop(e);
    if (e.type === 'click') swallowingPointer = false;
  }

  function onKeyDown(e: KeyboardEvent) {
    const activates = (e.key === 'Enter' || e.key === ' ') && !e.isComposing;
    if (!activates || e.ctrlKey || e.altKey || e.metaKey) {
      lastKey = null;
      return;
    }
    lastPointer = null;
    swallowingPointer = false;
    remember(e.target);
    const field = isTextField(e.target);
    // A text field takes its Space as a letter, and does with its own Enter what it means.
    if (field && e.key === ' ') return;
    const control = field ? (e.target as Element) : controlOf(e.target);
    const press = { t: at(e), control, intent: intentOf(control), key: e.key, target: e.target };
    let swallow = false;
    if (e.repeat) {
      // A held key is one press: its repeats press no control.
      swallow = !field;
    } else if (lastKey && lastKey.key === e.key) {
      // The same field twice is the field's own business; focus moved by the program (a
      // dialog closed by the first Enter gave it back to its opener) is not a new intent.
      swallow = !(field && e.target === lastKey.target) && swallows(lastKey, press);
    }
    if (!e.repeat) lastKey = press;
    if (swallow) {
      heldSwallowed.add(e.key);
      stop(e);
    }
  }

  function onKeyUp(e: KeyboardEvent) {
    if (heldSwallowed.delete(e.key)) stop(e);
  }

  function onKeyPress(e: KeyboardEvent) {
    if (heldSwallowed.has(e.key)) stop(e);
  }

  // Focus stays where the operator was: a control that went away under it (a cut alarm's
  // button) hands focus to the control now in its place, rather than to the page.
  let focused: { el: HTMLElement; rect: DOMRect } | null = null;
  function remember(target: EventTarget | null) {
    const el = controlOf(target);
    if (el && !el.closest(DIALOGS) && el === doc.activeElement)
      focused = { el, rect: el.getBoundingClientRect() };
  }
  function onFocusIn(e: FocusEvent) {
    const el = controlOf(e.target);
    if (el && el === e.target && !el.closest(DIALOGS))
      focused = { el, rect: el.getBoundingClientRect() };
  }
  const observer = new MutationObserver(() => {
    if (!focused || focused.el.isConnected) return;
    const { rect } = focused;
    focused = null;
    const active = doc.activeElement;
    if (active && active !== doc.body) return;
    const x = rect.left + rect.width / 2;
    const y = rect.top + rect.height / 2;
    const next = controlOf(doc.elementFromPoint(x, y));
    if (next && !next.closest(DIALOGS) && !(next as HTMLButtonElement).disabled) {
      next.focus({ preventScroll: true });
    }
  });
  observer.observe(doc.body, { childList: true, subtree: true });

  const listeners: [string, EventListener][] = [
    ['pointerdown', onPointerDown as EventListener],
    ...PRESS_EVENTS.map((t) => [t, onPressEvent] as [string, EventListener]),
    ['keydown', onKeyDown as EventListener],
    ['keypress', onKeyPress as EventListener],
    ['keyup', onKeyUp as EventListener],
    ['focusin', onFocusIn as EventListener]
  ];
  for (const [type, fn] of listeners) win.addEventListener(type, fn, true);
  return () => {
    observer.disconnect();
    for (const [type, fn] of listeners) win.removeEventListener(type, fn, true);
  };
}
