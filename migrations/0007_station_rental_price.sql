-- Rental day price of a single station; NULL falls back to its type's price.

ALTER TABLE stations ADD COLUMN rental_daily_price INTEGER
    CHECK (rental_daily_price IS NULL OR rental_daily_price >= 0);
