// @vitest-environment jsdom
// A customer's dialogs as the program holds the customer now: the history while its lists are
// on their way (loading, not "nothing recorded"), the charge with the balance read again.
import { describe, expect, it, vi } from 'vitest';
import { fieldLabelled, render, settle } from '../../test/render';
import { fakeBridge } from '../../test/bridge';
import ChargeDialog from './ChargeDialog.svelte';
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
    expect(text()).toContain('در حال خواندن سابقه…');
    expect(text()).not.toContain('سابقه‌ای ثبت نشده است.');
    expect(text()).not.toContain('بازی‌ها (');
    replies.list_session_history([]);
    replies.list_wallet_transactions([]);
    await settle();
    expect(text()).toContain('سابقه‌ای ثبت نشده است.');
    expect(text()).toContain('بازی‌ها (0)');
    expect(text()).not.toContain('در حال خواندن سابقه…');
  });

  it('a charge proposes the debt as the program holds it, not as the page last read it', async () => {
    const stale = { ...newCustomer(), id: 7, code: 107, firstName: 'نیما', balance: 0 };
    fakeBridge({
      get_data_version: '2',
      list_customers: [{ ...stale, balance: -25000 }]
    });
    render(ChargeDialog, { customer: stale, method: 'cash', onclose: () => {} });
    await vi.waitFor(() => expect(fieldLabelled('مبلغ شارژ (دریافتی)').value).toBe('25,000'));
    expect(document.querySelector('[role=dialog]')?.textContent).toContain('-25,000');
  });
});
