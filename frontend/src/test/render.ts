// Mounts a component into the document for a test; everything mounted is removed after each test.
import { afterEach } from 'vitest';
import { flushSync, mount, unmount as unmountComponent, type Component } from 'svelte';

// The test document lays nothing out, and its ranges lack the rectangles a browser gives them:
// none, as for text drawn nowhere.
if (typeof Range !== 'undefined' && !Range.prototype.getClientRects) {
  Range.prototype.getClientRects = () => [] as unknown as DOMRectList;
}

type Mounted = { instance: Record<string, unknown>; target: HTMLElement; gone: boolean };
const mounted: Mounted[] = [];

export interface Rendered {
  target: HTMLElement;
  /** The mounted instance: its exports, if the component has any. */
  component: Record<string, unknown>;
  unmount(): void;
}

/** Props are not checked against the component: harnesses and fixtures stay short. */
export function render(component: unknown, props: Record<string, unknown> = {}): Rendered {
  const target = document.createElement('div');
  document.body.append(target);
  const instance = mount(component as Component, { target, props });
  const entry: Mounted = { instance, target, gone: false };
  mounted.push(entry);
  flushSync();
  return {
    target,
    component: instance,
    unmount() {
      if (entry.gone) return;
      entry.gone = true;
      unmountComponent(instance);
      flushSync();
    }
  };
}

afterEach(() => {
  for (const entry of mounted.splice(0)) {
    if (!entry.gone) unmountComponent(entry.instance);
  }
  if (typeof document !== 'undefined') document.body.innerHTML = '';
});

/** Types into a field as a person would: sets the text and raises `input`. */
export function type(field: HTMLInputElement | HTMLTextAreaElement, text: string): void {
  field.value = text;
  field.dispatchEvent(new Event('input', { bubbles: true }));
  flushSync();
}

export function click(el: Element | null | undefined): void {
  if (!el) throw new Error('nothing to click');
  (el as HTMLElement).click();
  flushSync();
}

/** The button whose text is exactly `text`. */
export function buttonNamed(text: string, root: ParentNode = document): HTMLButtonElement {
  const found = [...root.querySelectorAll('button')].find((b) => b.textContent?.trim() === text);
  if (!found) throw new Error(`no button "${text}"`);
  return found;
}

/** The field whose label reads exactly `label`. */
export function fieldLabelled(label: string): HTMLInputElement {
  const l = [...document.querySelectorAll('label')].find((x) => x.textContent?.trim() === label);
  const input = l && document.getElementById(l.htmlFor);
  if (!input) throw new Error(`no field "${label}"`);
  return input as HTMLInputElement;
}

/** Lets pending replies land and the page draw what they changed. */
/** Lets a frame pass (a timer where the test's document draws no frames), then updates. */
export async function afterFrame(): Promise<void> {
  await new Promise((resolve) => setTimeout(resolve, 20));
  flushSync();
}

export async function settle(): Promise<void> {
  for (let i = 0; i < 20; i++) await Promise.resolve();
  flushSync();
}
