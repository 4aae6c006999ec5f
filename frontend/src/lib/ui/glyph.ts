// A pictogram drawn many times over (a button in every row of a long table) is made once and
// copied: the icon component builds its picture from its data on every use, a copy of the
// finished picture is a single cheap call.
import { mount, unmount, type Component } from 'svelte';

type IconComponent = Component<{ class?: string }>;

const pictures = new Map<IconComponent, Map<string, Element>>();

function picture(icon: IconComponent, className: string): Element | null {
  let byClass = pictures.get(icon);
  if (!byClass) pictures.set(icon, (byClass = new Map()));
  let made = byClass.get(className);
  if (!made) {
    const holder = document.createElement('div');
    const drawn = mount(icon, { target: holder, props: { class: className } });
    const svg = holder.firstElementChild;
    if (svg) made = svg.cloneNode(true) as Element;
    void unmount(drawn);
    if (!made) return null;
    byClass.set(className, made);
  }
  return made;
}

/** An attachment that puts a copy of `icon`'s picture, with `className`, into its element. */
export function glyph(icon: IconComponent, className: string) {
  return (host: Element) => {
    const copy = picture(icon, className)?.cloneNode(true);
    if (!copy) return;
    host.append(copy);
    return () => (copy as ChildNode).remove();
  };
}
