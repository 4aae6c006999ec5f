// See https://svelte.dev/docs/kit/types#app.d.ts
declare global {
  interface TallyHubBridge {
    invoke(cmd: string, args: object): Promise<unknown>;
    /**
     * The addresses of the reply's parts, each to be fetched once and in order: joined, they
     * are the reply's JSON text. Absent outside the desktop shell.
     */
    invokeUrls?(cmd: string, args: object): Promise<string[]>;
  }
  interface Window {
    __TALLYHUB__?: TallyHubBridge;
    /** Set by the page: sends what it still holds; the shell awaits it before closing. */
    __TALLYHUB_FLUSH__?: () => Promise<void>;
    /** Set by the page: the close button's answer; false keeps the window (the page asks). */
    __TALLYHUB_CLOSE__?: () => Promise<boolean>;
  }
  namespace App {}
}

export {};
