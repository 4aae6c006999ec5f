-- Home address of a customer, needed for take-home rentals.

ALTER TABLE customers ADD COLUMN address TEXT NOT NULL DEFAULT '';
