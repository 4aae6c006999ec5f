-- A fuller starter set, only for an untouched install: no bill, the three
-- starter types and five starter stations, no product and no service
-- (rows counted whether active or not). Decided once, here.

CREATE TEMP TABLE starter_install (fresh INTEGER NOT NULL);
INSERT INTO starter_install (fresh)
SELECT (SELECT COUNT(*) FROM sessions) = 0
   AND (SELECT COUNT(*) FROM station_types) = 3
   AND (SELECT COUNT(*) FROM stations) = 5
   AND (SELECT COUNT(*) FROM products) = 0
   AND (SELECT COUNT(*) FROM services) = 0;

-- "PS5" number 1 becomes "PS5 1".
UPDATE stations SET name = name || ' ' || number
WHERE station_type_id IN (1, 2) AND (SELECT fresh FROM starter_install) = 1;

-- Special hours 18:00 to midnight and the rental day prices.
UPDATE station_types
SET special_enabled = 1,
    special_start_minute = 1080,
    special_end_minute = 0,
    rental_daily_price = CASE id WHEN 1 THEN 1200000 ELSE 700000 END
WHERE id IN (1, 2) AND (SELECT fresh FROM starter_install) = 1;

UPDATE tariff_modes SET special_hourly_price = hourly_price + 20000
WHERE station_type_id IN (1, 2) AND (SELECT fresh FROM starter_install) = 1;

INSERT INTO station_types (id, name, icon, sort_order, created_at)
SELECT 4, 'کامپیوتر گیمینگ', 'monitor', 4, CAST(strftime('%s', 'now') AS INTEGER)
FROM starter_install WHERE fresh = 1;

INSERT INTO tariff_modes
    (station_type_id, name, hourly_price, special_hourly_price, sort_order)
SELECT 4, 'ساعتی', 45000, 45000, 1
FROM starter_install WHERE fresh = 1;

INSERT INTO stations (number, name, station_type_id, created_at)
SELECT v.column1, v.column2, 4, CAST(strftime('%s', 'now') AS INTEGER)
FROM (VALUES (1, 'PC 1'), (2, 'PC 2'), (3, 'PC 3')) AS v, starter_install
WHERE starter_install.fresh = 1
ORDER BY v.column1;

INSERT INTO products
    (code, name, category_id, cost_price, sale_price, stock, note, created_at)
SELECT v.column1, v.column2, v.column3, v.column4, v.column5, 20, '',
       CAST(strftime('%s', 'now') AS INTEGER)
FROM (VALUES
        (1, 'چیپس', 1, 22000, 35000),
        (2, 'پفک', 1, 15000, 25000),
        (3, 'شکلات', 1, 18000, 30000),
        (4, 'کیک', 1, 12000, 20000),
        (5, 'نوشابه', 2, 14000, 25000),
        (6, 'آب معدنی', 2, 7000, 15000),
        (7, 'دلستر', 2, 18000, 30000),
        (8, 'انرژی‌زا', 2, 55000, 80000),
        (9, 'اسپرسو', 3, 25000, 60000),
        (10, 'نسکافه', 3, 18000, 40000),
        (11, 'چای', 3, 5000, 20000)) AS v,
     starter_install
WHERE starter_install.fresh = 1
ORDER BY v.column1;

-- Opening stock as movements, so each product's stock equals the sum of
-- its movements.
INSERT INTO stock_movements
    (product_id, quantity, unit_cost, kind, session_id, note, created_at)
SELECT id, stock, cost_price, 'adjust', NULL, 'موجودی اولیه نمونه',
       CAST(strftime('%s', 'now') AS INTEGER)
FROM products
WHERE stock > 0 AND (SELECT fresh FROM starter_install) = 1
ORDER BY id;

INSERT INTO services (name, price, sort_order)
SELECT v.column1, v.column2, v.column3
FROM (VALUES
        ('دسته اضافه', 20000, 1),
        ('هدست گیمینگ', 15000, 2),
        ('شارژ گوشی', 10000, 3)) AS v,
     starter_install
WHERE starter_install.fresh = 1
ORDER BY v.column3;

DROP TABLE starter_install;
