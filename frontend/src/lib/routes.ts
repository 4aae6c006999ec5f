// Hash routes: the path lives after "#" in the page address.

/** The route path of an address: after "#", cut at "?" or "#", no trailing "/", "/" when empty. */
export function routePath(address: string | URL | Location): string {
  const text = typeof address === 'string' ? address : address.href;
  const hashAt = text.indexOf('#');
  let path = hashAt < 0 ? '' : text.slice(hashAt + 1);
  const cut = path.search(/[?#]/);
  if (cut >= 0) path = path.slice(0, cut);
  path = path.replace(/\/+$/, '');
  return path === '' ? '/' : path;
}

export function routeHref(path: string): string {
  return '#' + (path.startsWith('/') ? path : '/' + path);
}

export function isSettingsRoute(path: string): boolean {
  return path === '/settings' || path.startsWith('/settings/');
}
