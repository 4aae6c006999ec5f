import { describe, expect, it } from 'vitest';
import { routeHref, routePath } from './routes';
import { navItemLabel, sectionTitle } from './sections';

describe('routes', () => {
  it.each([
    ['tallyhub://app/index.html', '/'],
    ['tallyhub://app/#', '/'],
    ['tallyhub://app/#/', '/'],
    ['tallyhub://app/#/buffet', '/buffet'],
    ['tallyhub://app/#/settings/game/', '/settings/game'],
    ['tallyhub://app/#/reports?tab=usage', '/reports'],
    ['tallyhub://app/#/customers#x', '/customers'],
    ['http://localhost:5173/?q=1#/expenses', '/expenses']
  ])('routePath(%s) = %s', (address, path) => {
    expect(routePath(address)).toBe(path);
    expect(routePath(new URL(address))).toBe(path);
  });

  it('routeHref puts the hash and a leading slash in front', () => {
    expect(routeHref('/buffet')).toBe('#/buffet');
    expect(routeHref('settings/game')).toBe('#/settings/game');
  });

  it('section titles and the reminder badge name', () => {
    expect(sectionTitle('/settings/game')).toBe('تنظیمات');
    expect(sectionTitle('/buffet')).toBe('بوفه');
    expect(sectionTitle('/nowhere')).toBe('تالی هاب');
    expect(navItemLabel('هزینه‌ها', 3)).toBe('هزینه‌ها (3 یادآوری)');
    expect(navItemLabel('هزینه‌ها', 0)).toBe('هزینه‌ها');
  });
});
