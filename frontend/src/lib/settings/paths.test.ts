import { describe, expect, it } from 'vitest';
import { pathEnds, shortHead } from './paths';

describe('pathEnds', () => {
  it.each([
    ['/home/operator/Documents/TallyHub Backups', '/home/operator/Documents', '/TallyHub Backups'],
    ['/srv/backups/', '/srv', '/backups/'],
    ['C:\\Users\\x\\Documents\\TallyHub Backups', 'C:\\Users\\x\\Documents', '\\TallyHub Backups'],
    ['/backups', '', '/backups'],
    ['backups', '', 'backups'],
    ['', '', '']
  ])('%j: %j + %j', (path, head, tail) => {
    expect(pathEnds(path)).toEqual({ head, tail });
    expect(head + tail).toBe(path);
  });
});

describe('shortHead', () => {
  const head = '/home/operator/اسناد مهم';
  it.each([
    [100, '/home/operator/اسناد مهم'],
    [16, '/home/operator/…'],
    [10, '/home/…'],
    [3, '/…'],
    [0, '…']
  ])('in %i characters: %j', (room, shown) =>
    expect(shortHead(head, (t) => t.length <= room)).toBe(shown)
  );

  it('a Windows path drops whole folders too', () =>
    expect(shortHead('C:\\Users\\x\\Documents', (t) => t.length <= 11)).toBe('C:\\Users\\…'));
});
