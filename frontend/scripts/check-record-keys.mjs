// Compares the back end's record keys (printed by the executable given as the argument) with the
// interfaces of src/lib/commands/types.ts: same records, same keys, same order. Exits 1 on any
// difference, naming the record and the keys found on one side only.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import ts from 'typescript';

const TYPES = new URL('../src/lib/commands/types.ts', import.meta.url);

/** Exported interfaces of a TypeScript file: name → property names in declaration order. */
export function interfaceKeys(fileName, text) {
  const source = ts.createSourceFile(fileName, text, ts.ScriptTarget.Latest, true);
  const found = new Map();
  for (const node of source.statements) {
    if (!ts.isInterfaceDeclaration(node)) continue;
    const name = node.name.text;
    if (node.heritageClauses?.length) {
      throw new Error(`${name}: list every key in the interface itself (no extends)`);
    }
    const keys = node.members.map((m) => {
      if (!ts.isPropertySignature(m) || !m.name) {
        throw new Error(`${name}: only plain properties belong in a record interface`);
      }
      return ts.isIdentifier(m.name) || ts.isStringLiteral(m.name) ? m.name.text : m.name.getText();
    });
    found.set(name, keys);
  }
  return found;
}

/** The differences between the two sides, one sentence each; empty when they agree. */
export function compareKeys(backEnd, frontEnd) {
  const problems = [];
  const used = new Set();
  for (const side of ['writers', 'readers']) {
    for (const [name, keys] of Object.entries(backEnd[side] ?? {})) {
      used.add(name);
      const front = frontEnd.get(name);
      const what = side === 'writers' ? 'written' : 'read';
      if (!front) {
        problems.push(`${name}: ${what} by the back end but has no interface in types.ts`);
        continue;
      }
      const onlyBack = keys.filter((k) => !front.includes(k));
      const onlyFront = front.filter((k) => !keys.includes(k));
      if (onlyBack.length || onlyFront.length) {
        const parts = [];
        if (onlyBack.length) parts.push(`only in the back end: ${onlyBack.join(', ')}`);
        if (onlyFront.length) parts.push(`only in types.ts: ${onlyFront.join(', ')}`);
        problems.push(`${name} (${what}): ${parts.join('; ')}`);
      } else if (keys.join() !== front.join()) {
        problems.push(`${name} (${what}): key order differs: back end ${keys.join(', ')}`);
      }
    }
  }
  for (const name of frontEnd.keys()) {
    if (!used.has(name))
      problems.push(`${name}: an interface in types.ts that no back-end record has`);
  }
  return problems;
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const exe = process.argv[2];
  if (!exe) {
    console.error('usage: check-record-keys.mjs <record-keys executable>');
    process.exit(2);
  }
  const backEnd = JSON.parse(execFileSync(exe, { encoding: 'utf8' }));
  const frontEnd = interfaceKeys(TYPES.pathname, readFileSync(TYPES, 'utf8'));
  const problems = compareKeys(backEnd, frontEnd);
  if (problems.length) {
    console.error(problems.join('\n'));
    process.exit(1);
  }
  const records = Object.keys(backEnd.writers).length + Object.keys(backEnd.readers).length;
  console.log(`record keys agree (${records} back-end key lists, ${frontEnd.size} interfaces)`);
}
