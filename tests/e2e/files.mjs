// The end-to-end case files of the whole run, the longest first so that side-by-side lanes end
// together; run.mjs stands for its own cases.
export const CASE_FILES = [
  'dialogs.mjs',
  'board.mjs',
  'whole.mjs',
  'prefs.mjs',
  'records.mjs',
  'keys.mjs',
  'reports.mjs',
  'navigation.mjs',
  'run.mjs',
  'failures.mjs',
  'frontend.mjs',
  'policy.mjs',
  'updater.mjs'
];
