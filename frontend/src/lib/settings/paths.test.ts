import { describe, expect, it } from 'vitest';
import { pathEnds } from './paths';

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
