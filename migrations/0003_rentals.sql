-- Take-home rentals: a day price per station type and the rental and
-- deposit fields of a bill. A counter sale stays kind 'play' without station.

ALTER TABLE station_types ADD COLUMN rental_daily_price INTEGER NOT NULL DEFAULT 0
    CHECK (rental_daily_price >= 0);

ALTER TABLE sessions ADD COLUMN kind TEXT NOT NULL DEFAULT 'play'
    CHECK (kind IN ('play', 'rental'));
ALTER TABLE sessions ADD COLUMN rental_days INTEGER
    CHECK (rental_days IS NULL OR rental_days > 0);
ALTER TABLE sessions ADD COLUMN rental_daily_price INTEGER
    CHECK (rental_daily_price IS NULL OR rental_daily_price >= 0);
ALTER TABLE sessions ADD COLUMN rental_amount INTEGER NOT NULL DEFAULT 0;
-- The deposit is money held, not income; deposit_applied is the part of it
-- recorded as a payment of the bill.
ALTER TABLE sessions ADD COLUMN deposit_amount INTEGER NOT NULL DEFAULT 0
    CHECK (deposit_amount >= 0);
ALTER TABLE sessions ADD COLUMN deposit_method TEXT
    CHECK (deposit_method IS NULL OR deposit_method IN ('cash', 'card'));
ALTER TABLE sessions ADD COLUMN deposit_note TEXT NOT NULL DEFAULT '';
ALTER TABLE sessions ADD COLUMN deposit_applied INTEGER NOT NULL DEFAULT 0
    CHECK (deposit_applied >= 0);

CREATE INDEX sessions_kind_idx ON sessions (kind, status);
