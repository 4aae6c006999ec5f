// The display preferences live in $lib/preferences; this path stays for the pages that
// import them from the shared stores.
export * from '$lib/preferences/stores';
