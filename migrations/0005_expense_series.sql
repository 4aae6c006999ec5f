-- Monthly expense series: every row of a series, the first included,
-- carries the id of the series' first row; NULL for a single expense.

ALTER TABLE expenses ADD COLUMN series_id INTEGER;

CREATE INDEX expenses_series_idx ON expenses (series_id, spent_at);
