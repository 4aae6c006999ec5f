// A stand-in for the shell's bridge: commands answer from a table, and every call is recorded.
import { afterEach, vi } from 'vitest';

export interface BridgeCall {
  cmd: string;
  args: Record<string, unknown>;
}

/** A fixed reply, or a function of the arguments that returns one, a promise, or throws. */
export type BridgeHandler = unknown;

export interface FakeBridge {
  calls: BridgeCall[];
  /** Replaces or adds handlers for the rest of the test. */
  on(handlers: Record<string, BridgeHandler>): void;
  /** The calls of one command. */
  callsOf(cmd: string): Record<string, unknown>[];
  /** The calls that could change data: all but the reads (lists, gets, quotes). */
  changes(): BridgeCall[];
}

let installed: (() => void) | null = null;

/**
 * Installs the bridge on `window` (a bare event target when the test runs without a DOM).
 * A thrown value becomes the rejection, as the shell sends the program's sentence; a command
 * missing from the table fails, and `'*'` answers any command not listed.
 */
export function fakeBridge(handlers: Record<string, BridgeHandler> = {}): FakeBridge {
  const table: Record<string, BridgeHandler> = { ...handlers };
  const calls: BridgeCall[] = [];
  const bridge: TallyHubBridge = {
    invoke(cmd: string, args: object) {
      calls.push({ cmd, args: args as Record<string, unknown> });
      if (!(cmd in table) && !('*' in table)) return Promise.reject(`no handler for ${cmd}`);
      const handler = cmd in table ? table[cmd] : table['*'];
      try {
        const reply = typeof handler === 'function' ? handler(args, cmd) : handler;
        return Promise.resolve(reply);
      } catch (e) {
        return Promise.reject(e);
      }
    }
  };
  if (typeof window === 'undefined') {
    // Without a DOM the stand-in window stays for the test; a second call only swaps the bridge.
    vi.stubGlobal('window', new EventTarget());
    installed = () => vi.unstubAllGlobals();
  } else if (!installed) {
    installed = () => delete window.__TALLYHUB__;
  }
  window.__TALLYHUB__ = bridge;
  return {
    calls,
    on: (more) => Object.assign(table, more),
    callsOf: (cmd) => calls.filter((c) => c.cmd === cmd).map((c) => c.args),
    changes: () => calls.filter((c) => !/^(list|get|quote)_/.test(c.cmd))
  };
}

afterEach(() => {
  installed?.();
  installed = null;
});
