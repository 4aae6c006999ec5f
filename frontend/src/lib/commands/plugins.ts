// Commands of the shell's own plugins (event, app, dialog, updater, process).
import { invoke } from './invoke';

export function emitEvent(event: string, payload: unknown = null) {
  return invoke<null>('plugin:event|emit', { event, payload });
}

export function appVersion() {
  return invoke<string>('plugin:app|version');
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  multiple?: boolean;
  directory?: boolean;
  title?: string;
  filters?: DialogFilter[];
}

/** The chosen path, or null when the operator cancels. */
export async function openFileDialog(options: OpenDialogOptions = {}): Promise<string | null> {
  const chosen = await invoke<string | string[] | null>('plugin:dialog|open', { options });
  if (Array.isArray(chosen)) return chosen[0] ?? null;
  return chosen ?? null;
}

export interface Update {
  currentVersion: string;
  version: string;
  date?: string | null;
  body?: string | null;
  rid: number;
}

export interface UpdateProgress {
  stage: 'downloading' | 'installing' | 'done';
  downloaded: number;
  total: number;
}

export interface UpdaterEvent {
  event: 'Started' | 'Progress' | 'Finished';
  data?: { contentLength?: number | null; chunkLength?: number };
}

export const UPDATE_CHECK_TIMEOUT_MS = 30000;

export function checkForUpdate(): Promise<Update | null> {
  return invoke<Update | null>('plugin:updater|check', { timeout: UPDATE_CHECK_TIMEOUT_MS }).then(
    (u) => u ?? null
  );
}

/** Turns the updater's download events into progress reports of one running count. */
export function updateProgressReporter(onProgress: (p: UpdateProgress) => void) {
  const state: UpdateProgress = { stage: 'downloading', downloaded: 0, total: 0 };
  const emit = (stage: UpdateProgress['stage']) => {
    state.stage = stage;
    onProgress({ ...state });
  };
  return {
    event(e: UpdaterEvent) {
      if (e.event === 'Started') {
        state.downloaded = 0;
        state.total = e.data?.contentLength ?? 0;
        emit('downloading');
      } else if (e.event === 'Progress') {
        state.downloaded += e.data?.chunkLength ?? 0;
        emit('downloading');
      } else if (e.event === 'Finished') {
        emit('installing');
      }
    },
    done: () => emit('done')
  };
}

let nextChannel = 1;

/**
 * A channel for the messages one call sends while it runs (the download's progress). The shell
 * raises each as the window event `tallyhub-channel` with detail {id, message}, in order and
 * before the call's own reply.
 */
export function openChannel<T>(onMessage: (message: T) => void) {
  const id = nextChannel++;
  const listener = (e: Event) => {
    const detail = (e as CustomEvent<{ id: number; message: T }>).detail;
    if (detail && detail.id === id) onMessage(detail.message);
  };
  window.addEventListener('tallyhub-channel', listener);
  return { id, close: () => window.removeEventListener('tallyhub-channel', listener) };
}

/**
 * Downloads and installs the update, reporting the download as it goes, then restarts the
 * program. A failure rejects and the program keeps running.
 */
export async function installUpdate(
  update: Update | null | undefined,
  onProgress: (p: UpdateProgress) => void = () => {}
): Promise<void> {
  if (!update) return;
  const reporter = updateProgressReporter(onProgress);
  const channel = openChannel<UpdaterEvent>(reporter.event);
  try {
    await invoke<null>('plugin:updater|download_and_install', {
      rid: update.rid,
      onEvent: channel.id
    });
  } finally {
    channel.close();
  }
  reporter.done();
  await invoke('plugin:process|restart');
}
