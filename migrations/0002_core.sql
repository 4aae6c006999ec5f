-- Core tables: stations and tariffs, customers, buffet, bills, wallet,
-- expenses; then the starter rows of a new install.

CREATE TABLE station_types (
    id                   INTEGER PRIMARY KEY,
    name                 TEXT NOT NULL,
    icon                 TEXT NOT NULL DEFAULT 'gamepad',
    sort_order           INTEGER NOT NULL DEFAULT 0,
    special_enabled      INTEGER NOT NULL DEFAULT 0,
    special_start_minute INTEGER NOT NULL DEFAULT 0
        CHECK (special_start_minute BETWEEN 0 AND 1439),
    special_end_minute   INTEGER NOT NULL DEFAULT 0
        CHECK (special_end_minute BETWEEN 0 AND 1439),
    active               INTEGER NOT NULL DEFAULT 1,
    created_at           INTEGER NOT NULL
);
-- Names compare trimmed and case-folded; removed types never block a name.
CREATE UNIQUE INDEX station_types_name_idx
    ON station_types (lower(trim(name))) WHERE active = 1;

CREATE TABLE tariff_modes (
    id                   INTEGER PRIMARY KEY,
    station_type_id      INTEGER NOT NULL
        REFERENCES station_types (id) ON DELETE CASCADE,
    name                 TEXT NOT NULL,
    hourly_price         INTEGER NOT NULL CHECK (hourly_price >= 0),
    special_hourly_price INTEGER NOT NULL CHECK (special_hourly_price >= 0),
    sort_order           INTEGER NOT NULL DEFAULT 0,
    active               INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX tariff_modes_type_idx ON tariff_modes (station_type_id, sort_order);

CREATE TABLE stations (
    id              INTEGER PRIMARY KEY,
    number          INTEGER NOT NULL,
    name            TEXT NOT NULL,
    station_type_id INTEGER NOT NULL REFERENCES station_types (id),
    active          INTEGER NOT NULL DEFAULT 1,
    created_at      INTEGER NOT NULL
);
CREATE UNIQUE INDEX stations_number_idx ON stations (number) WHERE active = 1;

CREATE TABLE customers (
    id          INTEGER PRIMARY KEY,
    -- Unique over all rows: a removed customer's code is never given again.
    code        INTEGER NOT NULL UNIQUE,
    first_name  TEXT NOT NULL,
    last_name   TEXT NOT NULL DEFAULT '',
    phone       TEXT NOT NULL DEFAULT '',
    birth_year  INTEGER,
    birth_month INTEGER CHECK (birth_month IS NULL OR birth_month BETWEEN 1 AND 12),
    birth_day   INTEGER CHECK (birth_day IS NULL OR birth_day BETWEEN 1 AND 31),
    note        TEXT NOT NULL DEFAULT '',
    active      INTEGER NOT NULL DEFAULT 1,
    created_at  INTEGER NOT NULL
);
CREATE INDEX customers_phone_idx ON customers (phone);

CREATE TABLE customer_levels (
    id               INTEGER PRIMARY KEY,
    name             TEXT NOT NULL,
    min_hours        INTEGER NOT NULL CHECK (min_hours >= 0),
    discount_percent INTEGER NOT NULL CHECK (discount_percent BETWEEN 0 AND 100)
);

CREATE TABLE services (
    id         INTEGER PRIMARY KEY,
    name       TEXT NOT NULL,
    price      INTEGER NOT NULL CHECK (price >= 0),
    sort_order INTEGER NOT NULL DEFAULT 0,
    active     INTEGER NOT NULL DEFAULT 1
);

CREATE TABLE product_categories (
    id         INTEGER PRIMARY KEY,
    name       TEXT NOT NULL,
    sort_order INTEGER NOT NULL DEFAULT 0,
    active     INTEGER NOT NULL DEFAULT 1
);

CREATE TABLE products (
    id          INTEGER PRIMARY KEY,
    code        INTEGER NOT NULL,
    name        TEXT NOT NULL,
    category_id INTEGER REFERENCES product_categories (id) ON DELETE SET NULL,
    cost_price  INTEGER NOT NULL DEFAULT 0 CHECK (cost_price >= 0),
    sale_price  INTEGER NOT NULL CHECK (sale_price >= 0),
    stock       INTEGER NOT NULL DEFAULT 0,  -- may go below 0
    note        TEXT NOT NULL DEFAULT '',
    active      INTEGER NOT NULL DEFAULT 1,
    created_at  INTEGER NOT NULL
);
-- Only active products must differ: a removed product's code may be reused.
CREATE UNIQUE INDEX products_code_idx ON products (code) WHERE active = 1;

CREATE TABLE stock_movements (
    id         INTEGER PRIMARY KEY,
    product_id INTEGER NOT NULL REFERENCES products (id) ON DELETE CASCADE,
    quantity   INTEGER NOT NULL,
    unit_cost  INTEGER NOT NULL DEFAULT 0,
    kind       TEXT NOT NULL CHECK (kind IN ('purchase', 'sale', 'return', 'adjust')),
    session_id INTEGER,
    note       TEXT NOT NULL DEFAULT '',
    created_at INTEGER NOT NULL
);
CREATE INDEX stock_movements_product_idx ON stock_movements (product_id, created_at);

CREATE TABLE sessions (
    id              INTEGER PRIMARY KEY,
    station_id      INTEGER REFERENCES stations (id),
    customer_id     INTEGER REFERENCES customers (id) ON DELETE SET NULL,
    status          TEXT NOT NULL
        CHECK (status IN ('running', 'paused', 'stopped', 'settled', 'cancelled')),
    limit_kind      TEXT NOT NULL DEFAULT 'open'
        CHECK (limit_kind IN ('open', 'duration', 'amount')),
    limit_value     INTEGER,
    note            TEXT NOT NULL DEFAULT '',
    started_at      INTEGER NOT NULL,
    stopped_at      INTEGER,
    settled_at      INTEGER,
    play_seconds    INTEGER NOT NULL DEFAULT 0,
    play_amount     INTEGER NOT NULL DEFAULT 0,
    products_amount INTEGER NOT NULL DEFAULT 0,
    services_amount INTEGER NOT NULL DEFAULT 0,
    discount_amount INTEGER NOT NULL DEFAULT 0,
    rounding_amount INTEGER NOT NULL DEFAULT 0,
    total_amount    INTEGER NOT NULL DEFAULT 0,
    debt_amount     INTEGER NOT NULL DEFAULT 0,
    created_at      INTEGER NOT NULL
);
CREATE INDEX sessions_status_idx ON sessions (status);
CREATE INDEX sessions_settled_idx ON sessions (settled_at);
CREATE INDEX sessions_customer_idx ON sessions (customer_id, started_at);
-- One open bill per station; counter sales (no station) are not limited.
CREATE UNIQUE INDEX sessions_open_station_idx ON sessions (station_id)
    WHERE station_id IS NOT NULL AND status IN ('running', 'paused', 'stopped');

-- Names, prices and the special-hours window are copied in so that later
-- edits of stations and tariffs never change past bills.
CREATE TABLE session_segments (
    id                   INTEGER PRIMARY KEY,
    session_id           INTEGER NOT NULL REFERENCES sessions (id) ON DELETE CASCADE,
    station_id           INTEGER NOT NULL,
    station_name         TEXT NOT NULL,
    tariff_mode_id       INTEGER,
    mode_name            TEXT NOT NULL,
    hourly_price         INTEGER NOT NULL,
    special_hourly_price INTEGER NOT NULL,
    special_enabled      INTEGER NOT NULL,
    special_start_minute INTEGER NOT NULL,
    special_end_minute   INTEGER NOT NULL,
    started_at           INTEGER NOT NULL,
    ended_at             INTEGER
);
CREATE INDEX session_segments_session_idx ON session_segments (session_id, started_at);
CREATE INDEX session_segments_station_idx ON session_segments (station_id, started_at);

CREATE TABLE session_items (
    id         INTEGER PRIMARY KEY,
    session_id INTEGER NOT NULL REFERENCES sessions (id) ON DELETE CASCADE,
    kind       TEXT NOT NULL CHECK (kind IN ('product', 'service')),
    product_id INTEGER,
    service_id INTEGER,
    name       TEXT NOT NULL,
    unit_price INTEGER NOT NULL,
    unit_cost  INTEGER NOT NULL DEFAULT 0,
    quantity   INTEGER NOT NULL CHECK (quantity > 0),
    created_at INTEGER NOT NULL
);
CREATE INDEX session_items_session_idx ON session_items (session_id);

CREATE TABLE payments (
    id         INTEGER PRIMARY KEY,
    session_id INTEGER NOT NULL REFERENCES sessions (id) ON DELETE CASCADE,
    method     TEXT NOT NULL CHECK (method IN ('cash', 'card', 'wallet')),
    amount     INTEGER NOT NULL CHECK (amount > 0),
    created_at INTEGER NOT NULL
);
CREATE INDEX payments_session_idx ON payments (session_id);
CREATE INDEX payments_created_idx ON payments (created_at);

-- Signed ledger: a negative balance is what the customer owes.
CREATE TABLE wallet_transactions (
    id          INTEGER PRIMARY KEY,
    customer_id INTEGER NOT NULL REFERENCES customers (id) ON DELETE CASCADE,
    amount      INTEGER NOT NULL,
    kind        TEXT NOT NULL
        CHECK (kind IN ('charge', 'gift', 'payment', 'debt', 'refund')),
    method      TEXT CHECK (method IS NULL OR method IN ('cash', 'card')),
    session_id  INTEGER,
    note        TEXT NOT NULL DEFAULT '',
    created_at  INTEGER NOT NULL
);
CREATE INDEX wallet_transactions_customer_idx
    ON wallet_transactions (customer_id, created_at);
CREATE INDEX wallet_transactions_created_idx ON wallet_transactions (created_at);

CREATE TABLE expenses (
    id         INTEGER PRIMARY KEY,
    title      TEXT NOT NULL,
    category   TEXT NOT NULL DEFAULT '',
    amount     INTEGER NOT NULL CHECK (amount > 0),
    spent_at   INTEGER NOT NULL,
    note       TEXT NOT NULL DEFAULT '',
    created_at INTEGER NOT NULL
);
CREATE INDEX expenses_spent_idx ON expenses (spent_at);

-- Starter rows.
INSERT INTO station_types (id, name, icon, sort_order, created_at) VALUES
    (1, 'PS5', 'gamepad', 1, CAST(strftime('%s', 'now') AS INTEGER)),
    (2, 'PS4', 'gamepad', 2, CAST(strftime('%s', 'now') AS INTEGER)),
    (3, 'بیلیارد', 'billiard', 3, CAST(strftime('%s', 'now') AS INTEGER));

INSERT INTO tariff_modes
    (station_type_id, name, hourly_price, special_hourly_price, sort_order) VALUES
    (1, 'یک نفره', 80000, 80000, 1),
    (1, 'دو نفره', 100000, 100000, 2),
    (1, 'سه نفره', 120000, 120000, 3),
    (1, 'چهار نفره', 140000, 140000, 4),
    (2, 'یک نفره', 60000, 60000, 1),
    (2, 'دو نفره', 70000, 70000, 2),
    (2, 'سه نفره', 85000, 85000, 3),
    (2, 'چهار نفره', 100000, 100000, 4),
    (3, 'ساعتی', 90000, 90000, 1);

INSERT INTO stations (number, name, station_type_id, created_at) VALUES
    (1, 'PS5', 1, CAST(strftime('%s', 'now') AS INTEGER)),
    (2, 'PS5', 1, CAST(strftime('%s', 'now') AS INTEGER)),
    (3, 'PS4', 2, CAST(strftime('%s', 'now') AS INTEGER)),
    (4, 'PS4', 2, CAST(strftime('%s', 'now') AS INTEGER)),
    (5, 'بیلیارد', 3, CAST(strftime('%s', 'now') AS INTEGER));

INSERT INTO product_categories (id, name, sort_order) VALUES
    (1, 'تنقلات', 1),
    (2, 'نوشیدنی سرد', 2),
    (3, 'کافی‌شاپ', 3);

INSERT INTO customer_levels (name, min_hours, discount_percent) VALUES
    ('برنزی', 20, 3),
    ('نقره‌ای', 50, 5),
    ('طلایی', 100, 10);
