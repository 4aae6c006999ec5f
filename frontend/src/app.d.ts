// See https://svelte.dev/docs/kit/types#app.d.ts
declare global {
  interface TallyHubBridge {
    invoke(cmd: string, args: object): Promise<unknown>;
  }
  interface Window {
    __TALLYHUB__?: TallyHubBridge;
  }
  namespace App {}
}

export {};
