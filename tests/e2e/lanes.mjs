// Runs the end-to-end case files side by side, each in an X server and a session bus of its own:
// most of a case is waiting on the program's clock and its redraws, so a two-core machine runs
// several files in the time of one. A file's output is printed whole when it ends, followed by
// the one closing line of the whole run.
//
// usage: node lanes.mjs PROGRAM CLI OUT_DIR
//   TALLYHUB_E2E_LANES   how many files run at once (default 3)
//   TALLYHUB_E2E_FILE    one file alone (TALLYHUB_E2E_ONLY=board is board.mjs; =run is run.mjs's own cases)
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { CASE_FILES } from './files.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const [program, cli, out] = process.argv.slice(2);
const only = process.env.TALLYHUB_E2E_FILE || (process.env.TALLYHUB_E2E_ONLY ? `${process.env.TALLYHUB_E2E_ONLY}.mjs` : '');
const files = only ? [only] : CASE_FILES;
const lanes = Math.max(1, Number(process.env.TALLYHUB_E2E_LANES) || 3);

const running = new Set();
let stopping = false;
const killGroup = (child) => {
  try {
    process.kill(-child.pid, 'SIGKILL');
  } catch {
    // already gone
  }
};
for (const signal of ['SIGTERM', 'SIGINT']) {
  process.on(signal, () => {
    stopping = true;
    for (const child of running) killGroup(child);
    process.exit(1);
  });
}

// An X server on the first free display: Xvfb picks it itself and writes its number once it
// takes connections, so lanes started together never race for one.
function startX(log) {
  return new Promise((resolve, reject) => {
    const x = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], {
      stdio: ['ignore', log, log, 'pipe'],
      detached: true
    });
    running.add(x);
    let text = '';
    x.stdio[3].on('data', (chunk) => {
      text += chunk;
      const m = text.match(/^(\d+)\n/);
      if (m) resolve({ x, display: `:${m[1]}` });
    });
    x.once('exit', (code) => reject(new Error(`Xvfb ended before it took connections (status ${code})`)));
  });
}

async function runFile(file) {
  const logFile = path.join(out, `${path.basename(file, '.mjs')}.log`);
  const log = fs.openSync(logFile, 'w');
  const started = Date.now();
  let status;
  let x = null;
  try {
    const server = await startX(log);
    x = server.x;
    const env = { ...process.env, DISPLAY: server.display, TALLYHUB_E2E_FILE: file };
    delete env.TALLYHUB_E2E_ONLY;
    const child = spawn('dbus-run-session', ['--', 'node', path.join(here, 'run.mjs'), program, cli, out], {
      env,
      stdio: ['ignore', log, log],
      detached: true
    });
    running.add(child);
    status = await new Promise((resolve) => child.once('exit', (code, signal) => resolve(signal ?? code)));
    running.delete(child);
    killGroup(child); // what it left behind
  } catch (e) {
    fs.writeSync(log, `lanes: ${e.message}\n`);
    status = 'not started';
  } finally {
    if (x) {
      killGroup(x);
      running.delete(x);
    }
    fs.closeSync(log);
  }
  const text = fs.readFileSync(logFile, 'utf8');
  const closing = [...text.matchAll(/^(\d+) passed, (\d+) failed$/gm)].pop();
  const result = closing ? { passed: Number(closing[1]), failed: Number(closing[2]) } : { passed: 0, failed: 1 };
  process.stdout.write(`== ${file}: ${Math.round((Date.now() - started) / 1000)} s\n${text}`);
  if (!closing) console.log(`not ok - ${file} ended without its closing line (status ${status})`);
  return result;
}

const queue = [...files];
const totals = { passed: 0, failed: 0 };
async function lane() {
  while (queue.length && !stopping) {
    const r = await runFile(queue.shift());
    totals.passed += r.passed;
    totals.failed += r.failed;
  }
}
await Promise.all(Array.from({ length: Math.min(lanes, files.length) }, lane));
console.log(`${totals.passed} passed, ${totals.failed} failed`);
process.exit(totals.failed ? 1 : 0);
