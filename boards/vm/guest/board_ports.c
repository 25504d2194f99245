// SPDX-License-Identifier: GPL-2.0-or-later
/* SPDX-FileCopyrightText: 2026 The board-tools authors */
/*
 * The emulated board's two private serial ports, out of reach of everything
 * on the board but the agent and the egiga0 driver: the second port, the
 * agent's channel to board-vm, and the third, where the driver tells the
 * power controller (board-vm) that the board stops.
 *
 * At load the module takes both ports from the serial driver, whose
 * terminals for them (ttyAMA1, ttyAMA2) go, and holds their registers, so
 * that no driver can be bound to them again. The channel is
 * /dev/board-channel, which opens once a boot: the agent opens it before any
 * run starts, and every later open is refused with EBUSY, whoever asks and
 * whatever their rights. The power controller's port has no device at all:
 * the driver writes its registers itself. The module cannot be unloaded.
 */
#include <linux/amba/bus.h>
#include <linux/amba/serial.h>
#include <linux/bitops.h>
#include <linux/clk.h>
#include <linux/device.h>
#include <linux/fs.h>
#include <linux/interrupt.h>
#include <linux/io.h>
#include <linux/iopoll.h>
#include <linux/ioport.h>
#include <linux/kfifo.h>
#include <linux/miscdevice.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/poll.h>
#include <linux/sched.h>
#include <linux/sizes.h>
#include <linux/spinlock.h>
#include <linux/uaccess.h>
#include <linux/wait.h>

#include "board_port_addresses.h"

/* What the channel holds for the agent while it reads late. */
#define BOARD_CHANNEL_HELD SZ_64K
#define BOARD_CHANNEL_CHUNK 256
/* A port that takes no byte for this long is broken. */
#define BOARD_CHANNEL_SEND_US 100000

struct board_port {
	struct device *dev;
	struct resource *registers;
};

struct board_channel {
	struct board_port port;
	void __iomem *base;
	struct clk *clocks[2];
	int irq;
	/* what came from board-vm, and whether the port may interrupt for more */
	spinlock_t lock;
	DECLARE_KFIFO_PTR(received, u8);
	u32 interrupts;
	wait_queue_head_t readable;
	/* one reader and one writer at a time: the buffer has one of each */
	struct mutex reading;
	/* the bytes of one write go out together */
	struct mutex writing;
	unsigned long opened;
	struct miscdevice device;
};

static struct board_channel channel;
static struct board_port power;

static int board_port_at(struct device *dev, const void *start)
{
	return to_amba_device(dev)->res.start ==
	       *(const resource_size_t *)start;
}

/* Takes the port at `start` from its driver and holds its registers. */
static int board_port_take(struct board_port *port, resource_size_t start,
			   const char *name)
{
	port->dev = bus_find_device(&amba_bustype, NULL, &start, board_port_at);
	if (!port->dev)
		return -ENODEV;
	device_release_driver(port->dev);
	port->registers = request_mem_region(start, BOARD_PORT_SIZE, name);
	if (!port->registers) {
		put_device(port->dev);
		return -EBUSY;
	}
	return 0;
}

/* A port taken by a load that failed goes back to its driver. */
static void board_port_give_back(struct board_port *port)
{
	release_mem_region(port->registers->start, BOARD_PORT_SIZE);
	if (device_attach(port->dev) < 0)
		dev_warn(port->dev, "not given back to its driver\n");
	put_device(port->dev);
}

/*
 * Moves what the port holds into the channel's buffer, under the lock. While
 * the buffer is full the port keeps the rest, and board-vm waits, and the
 * port does not interrupt; it does again once there is room.
 */
static bool board_channel_take(void)
{
	u32 interrupts = UART011_RXIM | UART011_RTIM;
	bool took = false;

	while (!(readl(channel.base + UART01x_FR) & UART01x_FR_RXFE)) {
		if (kfifo_is_full(&channel.received)) {
			interrupts = 0;
			break;
		}
		kfifo_put(&channel.received,
			  (u8)readl(channel.base + UART01x_DR));
		took = true;
	}
	if (interrupts != channel.interrupts) {
		channel.interrupts = interrupts;
		writel(interrupts, channel.base + UART011_IMSC);
	}
	return took;
}

static void board_channel_drain(void)
{
	unsigned long flags;
	bool took;

	spin_lock_irqsave(&channel.lock, flags);
	took = board_channel_take();
	spin_unlock_irqrestore(&channel.lock, flags);
	if (took)
		wake_up_interruptible(&channel.readable);
}

static bool board_channel_readable(void)
{
	return !kfifo_is_empty(&channel.received);
}

static irqreturn_t board_channel_interrupt(int irq, void *data)
{
	bool took;

	if (!readl(channel.base + UART011_MIS))
		return IRQ_NONE;
	spin_lock(&channel.lock);
	took = board_channel_take();
	/* the receive interrupt ends as the port empties; the timeout's here */
	writel(UART011_RTIS, channel.base + UART011_ICR);
	spin_unlock(&channel.lock);
	if (took)
		wake_up_interruptible(&channel.readable);
	return IRQ_HANDLED;
}

/* Once a boot: the agent opens the channel before any run starts. */
static int board_channel_open(struct inode *inode, struct file *file)
{
	if (test_and_set_bit(0, &channel.opened))
		return -EBUSY;
	return stream_open(inode, file);
}

static ssize_t board_channel_read(struct file *file, char __user *buffer,
				  size_t count, loff_t *offset)
{
	unsigned int copied = 0;
	int error;

	if (mutex_lock_interruptible(&channel.reading))
		return -ERESTARTSYS;
	for (;;) {
		board_channel_drain();
		if (board_channel_readable())
			break;
		error = -EAGAIN;
		if (file->f_flags & O_NONBLOCK)
			goto out;
		error = wait_event_interruptible(channel.readable,
						 board_channel_readable());
		if (error)
			goto out;
	}
	error = kfifo_to_user(&channel.received, buffer, count, &copied);
	/* there is room again for what the port held back */
	board_channel_drain();
out:
	mutex_unlock(&channel.reading);
	if (error)
		return error;
	return copied;
}

static int board_channel_send(const u8 *bytes, size_t length)
{
	size_t i;
	u32 flags;
	int error;

	for (i = 0; i < length; i++) {
		error = readl_poll_timeout(channel.base + UART01x_FR, flags,
					   !(flags & UART01x_FR_TXFF), 0,
					   BOARD_CHANNEL_SEND_US);
		if (error)
			return -EIO;
		writel(bytes[i], channel.base + UART01x_DR);
	}
	return 0;
}

static ssize_t board_channel_write(struct file *file, const char __user *buffer,
				   size_t count, loff_t *offset)
{
	u8 chunk[BOARD_CHANNEL_CHUNK];
	size_t done = 0;
	int error = 0;

	if (mutex_lock_interruptible(&channel.writing))
		return -ERESTARTSYS;
	while (done < count && !error) {
		size_t length = min_t(size_t, count - done, sizeof(chunk));

		if (copy_from_user(chunk, buffer + done, length)) {
			error = -EFAULT;
			break;
		}
		error = board_channel_send(chunk, length);
		if (!error)
			done += length;
		cond_resched();
	}
	mutex_unlock(&channel.writing);
	if (!done)
		return error;
	return done;
}

static __poll_t board_channel_poll(struct file *file, poll_table *wait)
{
	__poll_t ready = EPOLLOUT | EPOLLWRNORM;

	poll_wait(file, &channel.readable, wait);
	board_channel_drain();
	if (board_channel_readable())
		ready |= EPOLLIN | EPOLLRDNORM;
	return ready;
}

static const struct file_operations board_channel_operations = {
	.owner = THIS_MODULE,
	.open = board_channel_open,
	.read = board_channel_read,
	.write = board_channel_write,
	.poll = board_channel_poll,
	.llseek = no_llseek,
};

/* Turns off the first `count` of the port's clocks, the last first. */
static void board_channel_clocks_off(int count)
{
	while (count--) {
		clk_disable_unprepare(channel.clocks[count]);
		clk_put(channel.clocks[count]);
	}
}

/*
 * The port's clocks, as the serial driver had them on: all of them, or none
 * if one fails.
 */
static int board_channel_clocks_on(struct device *dev)
{
	static const char *const names[] = { "uartclk", "apb_pclk" };
	int error;
	int i;

	for (i = 0; i < ARRAY_SIZE(names); i++) {
		channel.clocks[i] = clk_get(dev, names[i]);
		if (IS_ERR(channel.clocks[i])) {
			error = PTR_ERR(channel.clocks[i]);
			goto clocks_off;
		}
		error = clk_prepare_enable(channel.clocks[i]);
		if (error) {
			clk_put(channel.clocks[i]);
			goto clocks_off;
		}
	}
	return 0;

clocks_off:
	board_channel_clocks_off(i);
	return error;
}

static int board_channel_start(void)
{
	int error;

	spin_lock_init(&channel.lock);
	init_waitqueue_head(&channel.readable);
	mutex_init(&channel.reading);
	mutex_init(&channel.writing);
	error = kfifo_alloc(&channel.received, BOARD_CHANNEL_HELD, GFP_KERNEL);
	if (error)
		return error;
	channel.base = ioremap(BOARD_CHANNEL_PORT, BOARD_PORT_SIZE);
	if (!channel.base) {
		error = -ENOMEM;
		goto free_buffer;
	}
	error = board_channel_clocks_on(channel.port.dev);
	if (error)
		goto unmap;
	/* 8 bits, the FIFOs on, and nothing else until the handler is in */
	writel(0, channel.base + UART011_IMSC);
	writel(UART01x_LCRH_WLEN_8 | UART01x_LCRH_FEN,
	       channel.base + UART011_LCRH);
	writel(UART01x_CR_UARTEN | UART011_CR_TXE | UART011_CR_RXE,
	       channel.base + UART011_CR);
	channel.irq = to_amba_device(channel.port.dev)->irq[0];
	error = request_irq(channel.irq, board_channel_interrupt, 0,
			    "board-channel", &channel);
	if (error)
		goto disable_port;
	board_channel_drain();
	channel.device.minor = MISC_DYNAMIC_MINOR;
	channel.device.name = "board-channel";
	channel.device.fops = &board_channel_operations;
	channel.device.mode = 0600;
	error = misc_register(&channel.device);
	if (error)
		goto free_irq;
	return 0;

free_irq:
	writel(0, channel.base + UART011_IMSC);
	free_irq(channel.irq, &channel);
disable_port:
	writel(0, channel.base + UART011_CR);
	board_channel_clocks_off(ARRAY_SIZE(channel.clocks));
unmap:
	iounmap(channel.base);
free_buffer:
	kfifo_free(&channel.received);
	return error;
}

static int __init board_ports_init(void)
{
	int error;

	error = board_port_take(&channel.port, BOARD_CHANNEL_PORT,
				"board-channel");
	if (error)
		return error;
	error = board_port_take(&power, BOARD_POWER_PORT, "board-power");
	if (error)
		goto give_back_channel;
	error = board_channel_start();
	if (error)
		goto give_back_power;
	return 0;

give_back_power:
	board_port_give_back(&power);
give_back_channel:
	board_port_give_back(&channel.port);
	return error;
}

/* No exit: once taken, the ports stay the agent's and the driver's. */
module_init(board_ports_init);

MODULE_DESCRIPTION("The emulated board's agent channel and power port");
MODULE_AUTHOR("The board-tools authors");
MODULE_LICENSE("GPL");
