-- Expense reminders: shown from the day before spent_at until the operator
-- closes them (reminder_dismissed_at stays NULL while a reminder shows).

ALTER TABLE expenses ADD COLUMN remind INTEGER NOT NULL DEFAULT 0;
ALTER TABLE expenses ADD COLUMN reminder_dismissed_at INTEGER;

CREATE INDEX expenses_remind_idx
    ON expenses (remind, reminder_dismissed_at, spent_at);
