// @vitest-environment jsdom
// A customer's history while its lists are on their way: loading, not "nothing recorded".
import { describe, expect, it, vi } from 'vitest';
import { render, settle } from '../../test/render';
import { fakeBridge } from '../../test/bridge';
import HistoryDialog from './HistoryDialog.svelte';
import { newCustomer } from './model';

vi.mock('$lib/stores/notify', () => ({ notify: { error: vi.fn(), success: vi.fn() } }));

describe('history dialog', () => {
  it('says loading until each list has come, then what it holds', async () => {
    const replies: Record<string, (rows: unknown[]) => void> = {};
    const later = (cmd: string) => () => new Promise((resolve) => (replies[cmd] = resolve));
    fakeBridge({
      list_session_history: later('list_session_history'),
      list_wallet_transactions: later('list_wallet_transactions')
    });
    render(HistoryDialog, {
      customer: { ...newCustomer(), id: 7, code: 107, firstName: 'نیما' },
      onclose: () => {}
    });
    await settle();
    const text = () => document.querySelector('[role=dialog]')?.textContent ?? '';
    expect(text()).toContain('در حال بارگذاری…');
    expect(text()).not.toContain('سابقه‌ای ثبت نشده است.');
    expect(text()).toContain('بازی‌ها (…)');
    replies.list_session_history([]);
    replies.list_wallet_transactions([]);
    await settle();
    expect(text()).toContain('سابقه‌ای ثبت نشده است.');
    expect(text()).toContain('بازی‌ها (0)');
    expect(text()).not.toContain('در حال بارگذاری…');
  });
});
